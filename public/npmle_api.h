// Records that cross the boundary between the procedure module and the
// estimation extension `vqnpmle`: the observation rows the procedure writes,
// the level records it keeps, the settings it hands over, the results it
// reads back, and the extension object and instance with their operations.
// The procedure includes this header; vqnpmle implements it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "public/test_weight.h"  // weight codes of NpmleSettings::weight_type
#include "hostif/extension_kernel.h"

struct RowTable;       // vqrowstore row container (hostif/ext/vqrowstore.h)
struct ReportTable;    // vqreport table (hostif/ext/vqreport.h)
struct HazardOptions;  // the procedure's hazard request (read only here)
struct NpmleWorkArea;  // private to vqnpmle

// ---- observation rows ------------------------------------------------------
// Censoring codes, stored as doubles in ObservationRow::censor.
enum CensorCode : int32_t {
  CENSOR_EXACT = 0,      // time1 = time2 = the event time
  CENSOR_RIGHT = -1,     // time1 = last time seen event-free, time2 = DBL_MAX
  CENSOR_LEFT = -2,      // time1 = right boundary, time2 = 0
  CENSOR_INTERVAL = -3,  // (time1, time2]
};

// Is a row of this code read as an interval (time1, time2], so that it needs
// its second time? Every code but the three kinds with one time is.
constexpr bool is_interval_code(int32_t code) {
  return code != CENSOR_EXACT && code != CENSOR_RIGHT && code != CENSOR_LEFT;
}

// One usable observation, appended by the procedure's reader (48 bytes).
struct ObservationRow {
  double time1;    // first time (see CensorCode)
  double time2;    // second time (see CensorCode)
  double stratum;  // 0-based stratum index
  double group;    // 0-based group index
  double weight;   // integer frequency (1 without FREQ)
  double censor;   // CensorCode as a double
};
// The container is written by the procedure and read by vqnpmle: the layout
// is the contract between the two deliverables.
static_assert(sizeof(ObservationRow) == 48);
static_assert(offsetof(ObservationRow, time1) == 0);
static_assert(offsetof(ObservationRow, time2) == 8);
static_assert(offsetof(ObservationRow, stratum) == 16);
static_assert(offsetof(ObservationRow, group) == 24);
static_assert(offsetof(ObservationRow, weight) == 32);
static_assert(offsetof(ObservationRow, censor) == 40);

// One stratum or group with its labels, kept by the procedure per BY group.
struct LevelRecord {
  uint32_t level;               // stratum or group index
  int32_t* level_indices;       // per variable: its level index
  void* level_values;           // per variable: 16-byte value entry
  int32_t* var_types;           // per variable: 1 numeric, 2 character
  int32_t* var_lengths;         // per variable: length
  char* label;                  // 256-byte label buffer
  int32_t label_length;         // bytes used in `label`
  int32_t label_prefix_length;  // bytes of the label's prefix
  char* label_body;             // label after the prefix
  int32_t label_body_length;    // bytes of the body
  char* values_text;            // 256-byte buffer of the formatted values
  int32_t values_text_length;   // bytes used in `values_text`
};

// ---- settings ----------------------------------------------------------------
// Design kinds derived by the load operation.
enum DesignKind : int32_t {
  DESIGN_SINGLE = 0,      // one stratum, one group
  DESIGN_STRATA = 1,      // several strata, one group
  DESIGN_GROUPS = 2,      // one stratum, several groups
  DESIGN_STRATIFIED = 3,  // several strata and groups
};

// Whether the BY group's rows allow a test of equality of survival.
enum TestState : uint8_t {
  TEST_POSSIBLE = 0,    // several groups, and every stratum with rows has each of them
  TEST_ONE_GROUP = 1,   // one group (DESIGN_SINGLE, DESIGN_STRATA): nothing to compare
  TEST_EMPTY_CELL = 2,  // a stratum with rows lacks a group
};

// Settings of an estimation instance: filled by the procedure, copied whole by
// create and reset, copied out by get. Natural alignment of the listed fields
// gives 184 bytes; both sides compile this one declaration.
struct NpmleSettings {
  uint8_t bootstrap_on;              // 1: bootstrap standard errors
  int32_t bootstrap_resamples;       // number of bootstrap resamples (1000)
  int32_t bootstrap_seed;            // seed of the bootstrap generator
  uint8_t imputation_on;             // 1: imputation standard errors (default 1)
  int32_t imputations;               // number of imputations (1000)
  int32_t test_draws;                // imputation draws for the test covariance (1000)
  int32_t seed;                      // seed for imputation, test draws, subsamples
  int32_t second_seed;               // not read by the extension
  int32_t max_iterations;            // iteration limit of the NPMLE (500)
  double tol_loglike;                // convergence criterion on the log-likelihood change (1e-10)
  double singular_tol;               // relative pivot tolerance of the stratified test (1e-12)
  uint8_t scores_wanted;             // 1: per-observation scores
  int32_t design_kind;               // derived: DesignKind
  int32_t compared_count;            // derived: strata for DESIGN_STRATA, else groups
  int32_t test_first;                // derived: first stratum of the test loop (-1 without groups)
  int32_t test_end;                  // derived: end of the test loop (0 without groups)
  int32_t pooled_count;              // derived: number of pooled per-stratum tables
  uint8_t test_state;                // derived: TestState
  int32_t weight_type;               // test weight code (0: SUN)
  double fh_p;                       // first Fleming-Harrington parameter (0)
  double fh_q;                       // second Fleming-Harrington parameter (1)
  uint8_t test_no_draws;             // 1: test covariance without imputation draws
  int32_t use_em;                    // 1: take EM steps
  int32_t use_icm;                   // 1: take ICM steps
  int32_t method;                    // method code; not read by the extension
  int32_t cv_subsamples;             // cross-validation subsamples (5)
  int32_t leave_one_out;             // 1: leave-one-out cross-validation
  int32_t bandwidth_mode;            // BandwidthMode (public/hazard_options.h); BANDWIDTH_GIVEN: no selection
  const HazardOptions* hazard;       // hazard request or null (read only)
  RowTable* rows;                    // vqrowstore container of ObservationRows (required)
  const LevelRecord* strata_levels;  // strata LevelRecords or null
  const LevelRecord* group_levels;   // group LevelRecords or null
  int32_t strata_vars;               // > 0: a stratum note per sample
  int32_t group_vars;                // > 0: a group note per sample
  uint8_t use_defaults;              // 1: ignore all but `rows` and use the defaults
};
static_assert(offsetof(NpmleSettings, tol_loglike) == 40);
static_assert(offsetof(NpmleSettings, design_kind) == 60);
static_assert(offsetof(NpmleSettings, fh_p) == 88);
static_assert(offsetof(NpmleSettings, hazard) == 136);
static_assert(offsetof(NpmleSettings, rows) == 144);
static_assert(offsetof(NpmleSettings, use_defaults) == 176);
static_assert(sizeof(NpmleSettings) == 184);

// ---- results -------------------------------------------------------------------
// The NPMLE of one stratum x group sample (or one stratum for the test).
struct SampleEstimate {
  int32_t group;             // group index; -1 in the test's per-stratum records
  int32_t stratum;           // stratum index
  double* right_ends;        // m right ends (DBL_MAX when unbounded); in the estimate block
  double* left_ends;         // m left ends (-DBL_MAX when unbounded); in the estimate block
  int32_t m;                 // number of Turnbull intervals; 0 = not estimated
  uint8_t converged;         // 1: the log-likelihood change fell below the criterion
  uint8_t kkt_ok;            // 1: the Kuhn-Tucker conditions hold (set after convergence)
  int32_t iterations;        // number of recorded iterations
  double* prob;              // p_j; owns the estimate block of 6m doubles
  double* cdf;               // F_j, clamped to [0, 1]
  double* surv;              // S_j = 1 - F_j
  double* gradient;          // reduced gradient where p_j < 1e-8, else 0
  double* events;            // expected events d_j; owns the events block of 3m doubles
  double* at_risk;           // n_j = N - sum_{k<j} d_k
  double* hazard_ratio;      // d_j / n_j
  double* imp_var;           // imputation variances of S_j, or null
  double* boot_var;          // bootstrap variances of S_j, or null
  double* boot_extra1;       // lower bootstrap percentile bounds (one block with extra2)
  double* boot_extra2;       // upper bootstrap percentile bounds
  int32_t boot_succeeded;    // resamples that succeeded
  int32_t boot_requested;    // resamples requested
  ReportTable* history;      // vqreport iteration-history table, or null
  double best_criterion;     // negated cross-validated log-likelihood at the bandwidth
  double bandwidth;          // selected bandwidth
  int32_t candidates;        // number of candidate bandwidths
  double* criteria;          // criterion per candidate
  double* candidate_values;  // candidate bandwidths
  uint8_t selection_done;    // 1: a bandwidth was selected
};

// ---- tests of equality of survival -----------------------------------------------
// One stratum's share of the test: scores and covariance of the compared
// columns, in one block (scores first).
struct StratumTestPart {
  int32_t stratum;     // stratum index (-1 for the strata-only design)
  double* scores;      // n score values U_g; owns the part's block
  double* covariance;  // PackedSymmetric n x n covariance, behind the scores
};

// The test of equality of survival of one test operation.
struct HomogeneityTest {
  SampleEstimate* stratum_estimates;  // per stratum of the test loop: the pooled NPMLE (group -1)
  StratumTestPart* parts;             // per stratum of the test loop
  double* scores;                     // summed score vector, n values, behind the covariance
  double* covariance;                 // summed PackedSymmetric n x n, then the n scores; owns the block
  double p_value;                     // written by the procedure's test table
  double statistic;                   // -U'V^-U: last diagonal of the swept bordered matrix
  int32_t n;                          // number of compared columns
  int32_t df;                         // degrees of freedom: columns swept
  char* pivot_flags;                  // n characters: '1' swept, '0' not
  int32_t part_count;                 // number of per-stratum parts summed
  int32_t design_kind;                // DesignKind of the settings
};

// Per-unit scores of one stratum of the test loop (OUTSCORE= rows).
struct StratumScores {
  double* scores;   // one score per frequency unit of the pooled sample, in row order
  int32_t* level;   // per unit: its compared-column index
  int32_t columns;  // number of compared columns
  int32_t rows;     // number of units
};

// Results of an instance, valid until the next reset or destroy.
struct NpmleResults {
  int32_t groups;             // number of groups
  int32_t strata;             // number of strata
  int32_t samples;            // strata x groups
  SampleEstimate* estimates;  // `samples` records, index stratum x groups + group
  HomogeneityTest* test;      // test results or null
  StratumScores* scores;      // one per stratum of the test loop, or null
};

// ---- the instance and the extension object ----------------------------------------
struct NpmleInstance;

// Operations of an instance, called by slot position.
struct NpmleInstance {
  int (*release_object_pool)(NpmleInstance* self);                   // slot 0
  void (*destroy)(NpmleInstance* self);                              // slot 1
  int (*load_observations)(NpmleInstance* self);                     // slot 2: 0 or -1
  int (*estimate)(NpmleInstance* self, NpmleResults* results);       // slot 3: 0 or -1
  int (*test)(NpmleInstance* self, NpmleResults* results);           // slot 4: 0, 1 failed, 2 nothing
  int (*get_status)(NpmleInstance* self, int32_t* worst_severity);   // slot 5
  int (*get_settings)(NpmleInstance* self, NpmleSettings* out);      // slot 6
  int (*reset)(NpmleInstance* self, const NpmleSettings* settings);  // slot 7: 0, or 1
  NpmleSettings settings;                                            // the instance's copy
  Journal* journal;                                                  // message journal "vqnpmleJnl"
  NpmleResults* results;                                             // results record
  NpmleWorkArea* work;                                               // private work area
};

// The extension object returned by the factory export `vqnpmle`.
struct NpmleExtension {
  ExtensionHandle base;  // framework-owned words (release)
  int (*factory_query_version)(NpmleExtension* self, uint64_t* a, uint64_t* b, uint64_t* c);
  int (*factory_query_level)(NpmleExtension* self, uint64_t* a, uint64_t* b, uint64_t* c);
  int (*release_object_pool)(NpmleExtension* self);  // destroys the object's pool
  char description[36];                              // "VQNPMLE " + 28 characters, not terminated
  KernelPool* pool;                                  // the object's pool
  NpmleInstance* (*instance_create)(const NpmleSettings* settings);
};

// ---- message identifiers (texts in the host's catalogue) -----------------------------
enum NpmleMessageId : uint32_t {
  MSG_NPMLE_NO_MEMORY = 0x877FD001,
  MSG_NPMLE_NO_ROWS = 0x877FD004,
  MSG_NPMLE_BAD_DATA = 0x877FD007,
  MSG_NPMLE_SETUP_FAILED = 0x877FD008,
  MSG_NPMLE_SAMPLE_LABEL = 0x877FD009,
  MSG_NPMLE_EMPTY_CELL = 0x877FD00A,
  MSG_NPMLE_SAMPLE_FAILED = 0x877FD00B,
  MSG_NPMLE_CONVERGED = 0x877FD00C,
  MSG_NPMLE_NOT_CONVERGED = 0x877FD00D,
  MSG_NPMLE_KKT_MET = 0x877FD00E,
  MSG_NPMLE_KKT_FAILED = 0x877FD00F,
  MSG_NPMLE_ITER_LIMIT = 0x877FD010,
  MSG_NPMLE_NO_IMPUTATION = 0x877FD011,
  MSG_NPMLE_NO_BOOTSTRAP = 0x877FD012,
  MSG_NPMLE_NO_HAZARD = 0x877FD013,
  MSG_NPMLE_ICM_TOO_FEW = 0x877FD014,
  MSG_NPMLE_NEGATIVE_IMPUTATIONS = 0x877FD015,
  MSG_NPMLE_NEGATIVE_RESAMPLES = 0x877FD016,
  MSG_NPMLE_BOOT_SINGULAR = 0x877FD017,
  MSG_NPMLE_BOOT_ITER_LIMIT = 0x877FD018,
  MSG_NPMLE_TEST_FAILED = 0x877FD019,
  MSG_NPMLE_HAZARD_RANGE = 0x877FD01A,
  MSG_NPMLE_HAZARD_FEW_UNITS = 0x877FD01B,
  MSG_NPMLE_NO_SELECTION = 0x877FD01C,
  MSG_NPMLE_HAZARD_FAILED = 0x877FD01D,
  MSG_NPMLE_FEWER_THREADS = 0x877FD01E,
  MSG_NPMLE_BOOT_TOO_LARGE = 0x877FD01F,
};

// Exports of vqnpmle.
extern "C" {
int vqextent(ExtensionKernel* kernel);
int vqextver(ExtensionKernel* kernel, uint64_t* a, uint64_t* b);
ExtensionHandle* vqnpmle(void* ignored, KernelPool* parent);
}
