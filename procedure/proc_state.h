// The state of one procedure step: the only record that every part of the
// procedure shares. The statements fill it, the observation reader adds the
// BY group's data, the estimation driver adds the extension objects, and the
// table and graph writers read it. It lives in the step's parse pool, so
// that the step-end clean-up (which the host runs after the main routine
// has returned) still finds it.
#pragma once
#include <cstdint>

#include "public/hazard_options.h"  // BandwidthMode
#include "public/test_weight.h"  // TestWeight: WEIGHT_SUN ... WEIGHT_FLEMING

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
  int16_t length;   // bytes used
  char text[256];   // the text (not terminated)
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

struct ProcState {
  // ---- output objects ----
  void* output_root;                 // the host's output-system root object
  void* output_manager;              // the step's OutputManager
  void* out_slot[10];                // output-object slots 1..9 (index 0 unused; slot 1 stays null)

  // ---- confidence levels and iteration settings ----
  double alpha;                      // ALPHA, default 0.05
  double tollike;                    // TOLLIKE, default 1e-10
  double singular;                   // SINGULAR, default 1e-12
  double z_alpha;                    // standard normal quantile of 1 - ALPHA/2
  double alphaqt;                    // ALPHAQT, default ALPHA
  double z_alphaqt;                  // standard normal quantile of 1 - ALPHAQT/2

  // ---- output data-set cells ----
  double* outsurv_cells;             // the 18 numeric columns of an OUTSURV= row
  char** outsurv_strata_values;      // one value buffer per STRATA variable
  char** outsurv_test_values;        // one value buffer per TEST variable
  double* outscore_cells;            // 3 doubles; the third is Score
  char** outscore_strata_values;     // as outsurv_strata_values
  char** outscore_test_values;       // as outsurv_test_values
  char* conftype_cell;               // 18-byte ConfType cell
  char* scoretype_cell;              // 18-byte ScoreType cell, blank-filled

  // ---- statements ----
  StatementNode* proc_statement;     // head of the parsed list
  StatementNode* time_statement;     // first TIME statement, or null
  StatementNode* test_statement;     // first TEST statement, or null

  // ---- step result and estimation options ----
  int32_t step_rc;                   // largest step return code met so far
  int32_t max_iter;                  // MAXITER, default 500
  int32_t method;                    // NpmleMethod, default METHOD_EMICM
  int32_t em_steps;                  // 1 unless METHOD is ICM
  int32_t icm_steps;                 // 1 unless METHOD is EM
  int32_t method_name_length;        // bytes of method_name
  int32_t missing;                   // 1 when the MISSING option is given
  int32_t weight_name_length;        // bytes of weight_name
  char method_name[12];              // "EM", "ICM" or "EMICM"
  char weight_name[32];              // the test weight's name
  int32_t conftype;                  // ConfType, default CONFTYPE_LOGLOG
  int32_t weight;                    // TestWeight, default WEIGHT_SUN
  char conftype_name[8];             // blank-padded: "LINEAR  ", "ASINSQRT", "LOGLOG  ", ...

  // ---- switches (0 or 1) ----
  uint8_t printing;                  // 1 unless NOPRINT
  uint8_t boot;                      // BOOT
  uint8_t imputation;                // IMPUTATION
  uint8_t notest;                    // NOTEST
  uint8_t nodetail;                  // NODETAIL
  uint8_t test_without_draws;        // no statement option sets it; always 0
  uint8_t nodash;                    // NODASH
  uint8_t showti;                    // SHOWTI
  uint8_t notable;                   // NOTABLE
  uint8_t nosummary;                 // NOSUMMARY
  uint8_t ithistory;                 // ITHISTORY

  // ---- seeds and resampling counts ----
  int32_t boot_seed;                 // bootstrap seed
  int32_t nboot;                     // NBOOT, default 1000
  int32_t imputation_seed;           // imputation seed
  int32_t subsampling_seed;          // cross-validation subsampling seed
  int32_t nimse;                     // NIMSE, default 1000
  int32_t nimtest;                   // NIMTEST, default 1000

  // ---- plot options ----
  uint8_t plot_survival_pvalue;      // survival plot shows the test p-value
  uint8_t plot_survival;             // survival plot
  uint8_t plot_failure;              // FAILURE
  uint8_t plot_logsurv;              // log-survival plot
  uint8_t plot_loglogs;              // log-log plot
  uint8_t plot_cl;                   // CL
  uint8_t graphs_on;                 // 1 unless PLOTS=NONE
  uint8_t plot_hazard;               // hazard plot
  int32_t survival_layout;           // 1 overlaid (default), 2 panel, 0 individual
  int32_t bandwidth_mode;            // BandwidthMode
  int32_t leave_one_out;             // 1 for SAMPLING=LEAVEONE
  int32_t cv_subsamples;             // cross-validation subsamples, default 10
  HazardOptions* hazard;             // hazard request, or null
  double maxtime;                    // MAXTIME, host missing value when not given
  PlotName plot_names[4];            // survival, log-survival, log-log, hazard

  // ---- test options ----
  uint8_t trend;                     // TREND
  double fh_p;                       // Fleming-Harrington first parameter
  double fh_q;                       // Fleming-Harrington second parameter
  MultipleComparisonRequest* mc_request;  // pairwise comparisons, or null

  // ---- data sets ----
  HostDataSet* input;                // the input data set
  HostPool* group_pool;              // pool of the current BY group, null between groups
  HostDataSet* outsurv;              // OUTSURV= data set
  HostDataSet* outscore;             // OUTSCORE= data set
  HostDataSetWriter* outsurv_writer;   // OUTSURV= writer, or null
  HostDataSetWriter* outscore_writer;  // OUTSCORE= writer, or null
  CountedText256 input_name;         // input data set name
  CountedText256 input_label;        // input data set label

  // ---- variables ----
  int16_t n_by, n_class, n_strata, n_test, n_freq;        // variable counts
  int32_t* by_vars;                  // variable numbers of the BY variables
  int32_t* freq_vars;                // ... the FREQ variable
  int32_t* class_vars;               // ... the CLASS variables
  int32_t* test_vars;                // ... the TEST variables
  int32_t* strata_vars;              // ... the STRATA variables
  int32_t* strata_class_pos;         // per STRATA variable: position in the CLASS list (-1 none)
  int32_t* strata_design_pos;        // per STRATA variable: position in the design's CLASS table
  int32_t* test_class_pos;           // per TEST variable: position in the CLASS list (-1 none)
  int32_t* test_design_pos;          // per TEST variable: position in the design's CLASS table
  int32_t strata_not_class;          // STRATA variables that are not CLASS variables
  int32_t test_not_class;            // TEST variables that are not CLASS variables
  HostVarInfo* time_left_info;       // host variable information: left TIME variable
  HostVarInfo* time_right_info;      // right TIME variable
  HostVarInfo** strata_info;         // each STRATA variable
  HostVarInfo** test_info;           // each TEST variable
  HostVarInfo* freq_info;            // the FREQ variable

  // ---- BY-group data ----
  int32_t n_exact, n_left, n_interval, n_right;  // weighted counts by censoring kind
  int32_t rows_written;              // rows written to the row container
  int32_t obs_read;                  // observations read
  int32_t total_weight;              // total weight
  LevelRecord* strata_levels;        // strata LevelRecord table
  LevelRecord* group_levels;         // group LevelRecord table
  int32_t n_strata_levels;           // number of strata
  int32_t n_groups;                  // number of groups
  CensorCell* censor_cells;          // strata x groups cells, stratum-major
  int32_t* group_numbers;            // per group: its index
  int32_t* stratum_numbers;          // per stratum: 1-based among strata with observations, -1 none
  LevelContext* level_context;       // the design's binding to the data
  ExtensionHandle* rowstore;         // the vqrowstore extension
  void* row_container;               // the BY group's row container
  int32_t row_desc[3];               // its creation description: 48, 48, 0

  // ---- estimation ----
  NpmleResults* results;             // results of the last estimate
  NpmleExtension* npmle_extension;   // the vqnpmle extension object
  NpmleInstance* npmle_instance;     // the estimation instance
};

// Raises the step's return code to at least `code` (a running maximum).
inline void proc_raise_rc(ProcState* s, int code) {
  if (code > s->step_rc) s->step_rc = code;
}
