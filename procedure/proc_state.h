// The state of one procedure step, split by who writes what: the options
// (the statements), the BY group's data (the reader and the estimation
// driver) and the output objects (the output manager and the writers). It
// lives in the step's parse pool, so that the step-end clean-up (which the
// host runs after the main routine has returned) still finds it.
#pragma once
#include <cstdint>
#include <type_traits>

#include "public/hazard_options.h"  // BandwidthMode
#include "public/test_weight.h"     // TestWeight: WEIGHT_SUN ... WEIGHT_FLEMING

struct StatementNode;
struct HazardOptions;
struct MultipleComparisonRequest;
struct HostDataSet;
struct HostPool;
struct HostDataSetWriter;
struct HostVarInfo;
struct LevelRecord;
struct CensorCell;
struct LevelContext;
struct ExtensionHandle;
struct NpmleResults;
struct NpmleExtension;
struct NpmleInstance;

// Counted text of up to 256 bytes.
struct CountedText256 {
  int16_t length;  // bytes used
  char text[256];  // the text (not terminated)
};

// A plot name: its length and text.
struct PlotName {
  int16_t length;    // bytes of text
  const char* text;  // the name (not owned)
};

// Confidence-limit transforms (CONFTYPE=).
enum ConfType : int32_t {
  CONFTYPE_LINEAR = 1,
  CONFTYPE_ASINSQRT = 2,
  CONFTYPE_LOGLOG = 3,
  CONFTYPE_LOG = 4,
  CONFTYPE_LOGIT = 5,
};

enum NpmleMethod : int32_t { METHOD_EM = 1, METHOD_ICM = 2, METHOD_EMICM = 3 };

// The step's options: what the statements ask for, and the input data set
// and variables they name. The statements fill them (interpret_statements,
// then prepare_input_variables resolves the variables once, before the first
// BY group); from then on they are read only, with one exception: a MAXTIME
// that was not given is filled by the first survival plot from its group's
// largest time (survival_plot_data), and later groups keep that value.
struct StepOptions {
  // ---- confidence levels and iteration settings ----
  double alpha = 0.0;      // ALPHA, default 0.05
  double tollike = 0.0;    // TOLLIKE, default 1e-10
  double singular = 0.0;   // SINGULAR, default 1e-12
  double z_alpha = 0.0;    // standard normal quantile of 1 - ALPHA/2
  double alphaqt = 0.0;    // ALPHAQT, default ALPHA
  double z_alphaqt = 0.0;  // standard normal quantile of 1 - ALPHAQT/2
  // ---- statements ----
  StatementNode* proc_statement = nullptr;  // head of the parsed list
  StatementNode* time_statement = nullptr;  // first TIME statement, or null
  StatementNode* test_statement = nullptr;  // first TEST statement, or null
  // ---- estimation options ----
  int32_t max_iter = 0;            // MAXITER, default 500
  int32_t method = 0;              // NpmleMethod, default METHOD_EMICM
  int32_t em_steps = 0;            // 1 unless METHOD is ICM
  int32_t icm_steps = 0;           // 1 unless METHOD is EM
  int32_t method_name_length = 0;  // bytes of method_name
  int32_t missing = 0;             // 1 when the MISSING option is given
  int32_t weight_name_length = 0;  // bytes of weight_name
  char method_name[12] = {};       // "EM", "ICM" or "EMICM"
  char weight_name[32] = {};       // the test weight's name
  int32_t conftype = 0;            // ConfType, default CONFTYPE_LOGLOG
  int32_t weight = 0;              // TestWeight, default WEIGHT_SUN
  char conftype_name[8] = {};      // blank-padded: "LINEAR  ", "ASINSQRT", "LOGLOG  ", ...
  // ---- switches (0 or 1) ----
  uint8_t printing = 0;            // 1 unless NOPRINT
  uint8_t boot = 0;                // BOOT
  uint8_t imputation = 0;          // IMPUTATION
  uint8_t notest = 0;              // NOTEST
  uint8_t nodetail = 0;            // NODETAIL
  uint8_t test_without_draws = 0;  // no statement option sets it; always 0
  uint8_t nodash = 0;              // NODASH
  uint8_t showti = 0;              // SHOWTI
  uint8_t notable = 0;             // NOTABLE
  uint8_t nosummary = 0;           // NOSUMMARY
  uint8_t ithistory = 0;           // ITHISTORY
  // ---- seeds and resampling counts ----
  int32_t boot_seed = 0;         // bootstrap seed
  int32_t nboot = 0;             // NBOOT, default 1000
  int32_t imputation_seed = 0;   // imputation seed
  int32_t subsampling_seed = 0;  // cross-validation subsampling seed
  int32_t nimse = 0;             // NIMSE, default 1000
  int32_t nimtest = 0;           // NIMTEST, default 1000
  // ---- plot options ----
  uint8_t plot_survival_pvalue = 0;  // survival plot shows the test p-value
  uint8_t plot_survival = 0;         // survival plot
  uint8_t plot_failure = 0;          // FAILURE
  uint8_t plot_logsurv = 0;          // log-survival plot
  uint8_t plot_loglogs = 0;          // log-log plot
  uint8_t plot_cl = 0;               // CL
  uint8_t graphs_on = 0;             // 1 unless PLOTS=NONE
  uint8_t plot_hazard = 0;           // hazard plot
  int32_t survival_layout = 0;       // 1 overlaid (default), 2 panel, 0 individual
  int32_t bandwidth_mode = 0;        // BandwidthMode
  int32_t leave_one_out = 0;         // 1 for SAMPLING=LEAVEONE
  int32_t cv_subsamples = 0;         // cross-validation subsamples, default 10
  HazardOptions* hazard = nullptr;   // hazard request, or null
  double maxtime = 0.0;              // MAXTIME, host missing value when not given
  PlotName plot_names[4] = {};       // survival, log-survival, log-log, hazard
  // ---- test options ----
  uint8_t trend = 0;                                // TREND
  double fh_p = 0.0;                                // Fleming-Harrington first parameter
  double fh_q = 0.0;                                // Fleming-Harrington second parameter
  MultipleComparisonRequest* mc_request = nullptr;  // pairwise comparisons, or null
  // ---- input data set ----
  HostDataSet* input = nullptr;     // the input data set
  CountedText256 input_name = {};   // input data set name
  CountedText256 input_label = {};  // input data set label
  // ---- variables ----
  int16_t n_by = 0, n_class = 0, n_strata = 0, n_test = 0, n_freq = 0;  // variable counts
  int32_t* by_vars = nullptr;                                           // variable numbers of the BY variables
  int32_t* freq_vars = nullptr;                                         // ... the FREQ variable
  int32_t* class_vars = nullptr;                                        // ... the CLASS variables
  int32_t* test_vars = nullptr;                                         // ... the TEST variables
  int32_t* strata_vars = nullptr;                                       // ... the STRATA variables
  int32_t* strata_class_pos = nullptr;     // per STRATA variable: position in the CLASS list (-1 none)
  int32_t* strata_design_pos = nullptr;    // per STRATA variable: position in the design's CLASS table
  int32_t* test_class_pos = nullptr;       // per TEST variable: position in the CLASS list (-1 none)
  int32_t* test_design_pos = nullptr;      // per TEST variable: position in the design's CLASS table
  int32_t strata_not_class = 0;            // STRATA variables that are not CLASS variables
  int32_t test_not_class = 0;              // TEST variables that are not CLASS variables
  HostVarInfo* time_left_info = nullptr;   // host variable information: left TIME variable
  HostVarInfo* time_right_info = nullptr;  // right TIME variable
  HostVarInfo** strata_info = nullptr;     // each STRATA variable
  HostVarInfo** test_info = nullptr;       // each TEST variable
  HostVarInfo* freq_info = nullptr;        // the FREQ variable
};

// The BY group's data: what read_group_observations and run_estimation
// produce for the current group; the next group overwrites it, and the
// group's pool and row container are released when the group ends.
struct ByGroupData {
  HostPool* group_pool = nullptr;                                // pool of the current BY group, null between groups
  int32_t n_exact = 0, n_left = 0, n_interval = 0, n_right = 0;  // weighted counts by censoring kind
  int32_t rows_written = 0;                                      // rows written to the row container
  int32_t obs_read = 0;                                          // observations read
  int32_t total_weight = 0;                                      // total weight
  LevelRecord* strata_levels = nullptr;                          // strata LevelRecord table
  LevelRecord* group_levels = nullptr;                           // group LevelRecord table
  int32_t n_strata_levels = 0;                                   // number of strata
  int32_t n_groups = 0;                                          // number of groups
  CensorCell* censor_cells = nullptr;                            // strata x groups cells, stratum-major
  int32_t* group_numbers = nullptr;                              // per group: its index
  int32_t* stratum_numbers = nullptr;  // per stratum: 1-based among strata with observations, -1 none
  void* row_container = nullptr;       // the BY group's row container
  int32_t row_desc[3] = {};            // its creation description: 48, 48, 0
  NpmleResults* results = nullptr;     // results of the last estimate
};

// The output objects: the output manager and its table slots, which the
// table and graph writers fill, and the OUTSURV=/OUTSCORE= data sets with
// their row buffers (outdata_declare creates them when the statements are
// interpreted; the row writers fill the cells).
struct OutputObjects {
  void* output_root = nullptr;     // the host's output-system root object
  void* output_manager = nullptr;  // the step's OutputManager
  void* out_slot[10] = {};         // output-object slots 1..9 (index 0 unused; slot 1 stays null)
  // ---- output data-set cells ----
  double* outsurv_cells = nullptr;          // the 18 numeric columns of an OUTSURV= row
  char** outsurv_strata_values = nullptr;   // one value buffer per STRATA variable
  char** outsurv_test_values = nullptr;     // one value buffer per TEST variable
  double* outscore_cells = nullptr;         // 3 doubles; the third is Score
  char** outscore_strata_values = nullptr;  // as outsurv_strata_values
  char** outscore_test_values = nullptr;    // as outsurv_test_values
  char* conftype_cell = nullptr;            // 18-byte ConfType cell
  char* scoretype_cell = nullptr;           // 18-byte ScoreType cell, blank-filled
  // ---- output data sets ----
  HostDataSet* outsurv = nullptr;                // OUTSURV= data set
  HostDataSet* outscore = nullptr;               // OUTSCORE= data set
  HostDataSetWriter* outsurv_writer = nullptr;   // OUTSURV= writer, or null
  HostDataSetWriter* outscore_writer = nullptr;  // OUTSCORE= writer, or null
};

// The state of one procedure step: the only record that every part of the
// procedure shares, in three parts plus what the whole step holds. Each part
// starts zero/null/false (its members' initialisers); the statements set the
// defaults. The record stays inside the procedure: the host and the design
// hooks see it only as an opaque pointer.
struct ProcState : StepOptions, ByGroupData, OutputObjects {
  int32_t step_rc = 0;  // largest step return code met so far
  // ---- step-wide handles: made once, released by on_step_cleanup ----
  LevelContext* level_context = nullptr;      // the design's binding to the data
  ExtensionHandle* rowstore = nullptr;        // the vqrowstore extension
  NpmleExtension* npmle_extension = nullptr;  // the vqnpmle extension object
  NpmleInstance* npmle_instance = nullptr;    // the estimation instance
};
// The state lives in the parse pool and is never destroyed: no member may need a destructor.
static_assert(std::is_trivially_destructible_v<ProcState>);

// Raises the step's return code to at least `code` (a running maximum).
inline void proc_raise_rc(ProcState* s, int code) {
  if (code > s->step_rc) s->step_rc = code;
}
