// Interface of the host extension `vqadjsim`: multiplicity adjustment of
// the p-values of pairwise comparisons (all pairs, or each level against a
// control), computed from the scores of the compared levels and their packed
// covariance, or simulated. The module drives it through `mcadj_run`.
//
// The module fills an AdjSettings block, creates an instance from it, calls
// prepare and then compute or simulate, and reads the results through
// get_attribute. Messages go to the instance's journal.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/extension_kernel.h"

struct KernelPool;
struct AdjInstance;

// ---- adjustment codes and families ------------------------------------------
inline constexpr int32_t ADJ_CODE_FAMILY = 0;  // Tukey for all pairs, Dunnett against a control
inline constexpr int32_t ADJ_CODE_BONFERRONI = -1;
inline constexpr int32_t ADJ_CODE_SIDAK = -2;
inline constexpr int32_t ADJ_CODE_SMM = -3;  // studentized maximum modulus
inline constexpr int32_t ADJ_CODE_SCHEFFE = -4;
inline constexpr int32_t ADJ_CODE_SIMULATE = -5;
inline constexpr int32_t ADJ_CODE_NONE = -6;  // unadjusted p-values

inline constexpr int32_t ADJ_FAMILY_ALL_PAIRS = -1;
inline constexpr int32_t ADJ_FAMILY_CONTROL = -2;

inline constexpr int32_t ADJ_STEPDOWN_NONE = 0;
inline constexpr int32_t ADJ_STEPDOWN_FREE = 1;
inline constexpr int32_t ADJ_STEPDOWN_LOGICAL = 2;

// Correlation kinds of the compared estimates (attribute 0).
inline constexpr int32_t ADJ_UNCORRELATED_BALANCED = 0;
inline constexpr int32_t ADJ_UNCORRELATED_UNBALANCED = 1;
inline constexpr int32_t ADJ_CORRELATED = 2;

// ---- run statuses -------------------------------------------------------------
inline constexpr uint32_t ADJ_STATUS_PREPARED_ONLY = 0x827FE813u;  // prepared, nothing to simulate
inline constexpr uint32_t ADJ_STATUS_FAILED = 0x827FE80Au;         // ends the run, no results
inline constexpr uint32_t ADJ_STATUS_FAILED_STEP = 0x827FE80Fu;    // ends the run and the step

// ---- the settings block (288 bytes) --------------------------------------------
struct AdjSettings {
  int32_t text_mode;            // 0x00 non-zero: session encoding passed, log reports allowed
  int32_t one;                  // 0x04 always 1
  int32_t levels;               // 0x08 number of compared levels N
  int32_t item3;                // 0x0C passed on
  int32_t adjustment;           // 0x10 ADJ_CODE_*
  int32_t family;               // 0x14 ADJ_FAMILY_*
  int32_t item6;                // 0x18 passed on
  int32_t pad1c;                // 0x1C zero
  uint64_t item7;               // 0x20 passed on
  int32_t item8;                // 0x28 passed on
  int32_t item9;                // 0x2C passed on
  uint8_t side;                 // 0x30 'B' two-sided, 'U' upper, 'L' lower; 0 = 'B'
  uint8_t pad31[3];             // 0x31 zero
  int32_t qeval_rows;           // 0x34 number of QEVAL rows
  int32_t stepdown_type;        // 0x38 ADJ_STEPDOWN_*
  int32_t stepdown_report;      // 0x3C non-zero: Subsets/SubsetSim reports
  int32_t logical_count;        // 0x40 TYPE=LOGICAL(n): most levels enumerated (-1 default)
  int32_t zero_item;            // 0x44 0
  int32_t order;                // 0x48 1 ROWS (row order), 0 PVALUE (smallest p first)
  int32_t maxtime;              // 0x4C step-down MAXTIME= in seconds
  int32_t control;              // 0x50 index of the control level (0-based)
  int32_t item36;               // 0x54 passed on
  int32_t encoding_id;          // 0x58 session encoding id, -1 when not found
  int32_t pad5c;                // 0x5C zero
  double item12;                // 0x60 passed on (missing by default)
  uint64_t copy_results;        // 0x68 non-zero: results arrive as a copy (attribute 13)
  const double* covariance;     // 0x70 packed covariance V of the compared estimates
  uint64_t item15;              // 0x78 passed on
  uint64_t item40a;             // 0x80 passed on
  double alpha;                 // 0x88 significance level
  int32_t item38;               // 0x90 passed on
  int32_t seed;                 // 0x94 simulation seed
  double acc;                   // 0x98 ACC: half-width target of the simulated quantile's level
  double eps;                   // 0xA0 EPS: 1 - confidence of that accuracy
  double nsamp;                 // 0xA8 NSAMP: samples to draw; 0 = from ACC and EPS
  int32_t sim_report;           // 0xB0 non-zero: SimDetails/SimResults reports
  int32_t control_variate;      // 0xB4 control-variate flag
  int32_t item24;               // 0xB8 passed on
  int32_t timeinc;              // 0xBC seconds between progress reports
  const double* scores;         // 0xC0 score vector U of the compared estimates
  uint64_t item40b;             // 0xC8 passed on
  double item27;                // 0xD0 passed on (1.0)
  uint64_t item41a;             // 0xD8 passed on
  uint64_t item41b;             // 0xE0 passed on
  const char16_t* locale_name;  // 0xE8 session locale name (UTF-16, terminated), or null
  uint64_t padf0;               // 0xF0 zero
  void* request;                // 0xF8 the module's AdjustmentRequest
  int32_t grid_flag;            // 0x100 1: distribute the simulation over the grid
  int32_t grid_size;            // 0x104 processes × second count × threads (0 counted as 1)
  KernelPool* grid_pool;        // 0x108 the grid's pool
  void* grid_config;            // 0x110 the grid configuration record
  double missing;               // 0x118 the ordinary missing value
};
static_assert(sizeof(AdjSettings) == 288);
static_assert(offsetof(AdjSettings, levels) == 0x08 && offsetof(AdjSettings, adjustment) == 0x10);
static_assert(offsetof(AdjSettings, item7) == 0x20 && offsetof(AdjSettings, side) == 0x30);
static_assert(offsetof(AdjSettings, qeval_rows) == 0x34 && offsetof(AdjSettings, stepdown_type) == 0x38);
static_assert(offsetof(AdjSettings, control) == 0x50 && offsetof(AdjSettings, encoding_id) == 0x58);
static_assert(offsetof(AdjSettings, item12) == 0x60 && offsetof(AdjSettings, covariance) == 0x70);
static_assert(offsetof(AdjSettings, alpha) == 0x88 && offsetof(AdjSettings, seed) == 0x94);
static_assert(offsetof(AdjSettings, acc) == 0x98 && offsetof(AdjSettings, nsamp) == 0xA8);
static_assert(offsetof(AdjSettings, sim_report) == 0xB0 && offsetof(AdjSettings, timeinc) == 0xBC);
static_assert(offsetof(AdjSettings, scores) == 0xC0 && offsetof(AdjSettings, item27) == 0xD0);
static_assert(offsetof(AdjSettings, item41a) == 0xD8 && offsetof(AdjSettings, locale_name) == 0xE8);
static_assert(offsetof(AdjSettings, request) == 0xF8 && offsetof(AdjSettings, grid_flag) == 0x100);
static_assert(offsetof(AdjSettings, grid_pool) == 0x108 && offsetof(AdjSettings, grid_config) == 0x110);
static_assert(offsetof(AdjSettings, missing) == 0x118);

// ---- result records ------------------------------------------------------------
// One estimate of a simulation: a critical value and the simulated
// probability that the maximum statistic exceeds it, with its variance.
struct AdjSimEstimate {
  double quantile;      // 0x00 critical value (of |Z|/sd or Z/sd)
  double reserved1[2];  // 0x08 zero
  double p;             // 0x18 simulated P(max > quantile); missing when not simulated
  double reserved2[2];  // 0x20 zero
  double variance;      // 0x30 variance of p; missing when not known
  double reserved3;     // 0x38 zero
};
static_assert(sizeof(AdjSimEstimate) == 64 && offsetof(AdjSimEstimate, p) == 0x18);
static_assert(offsetof(AdjSimEstimate, variance) == 0x30);

// Attribute 17. Method estimates are indexed from K (results): K+0 the
// family's own method, K+1 the unadjusted (t-based) value, K+2 Bonferroni,
// K+3 Sidak, K+4 GT-2, K+5 Scheffe; QEVAL rows would follow.
struct AdjSimResults {
  int32_t sample_size;      // 0x00 samples drawn
  int32_t pad04;            // 0x04
  double quantile;          // 0x08 simulated (1 - alpha) quantile of the maximum
  double reserved1[2];      // 0x10
  double p;                 // 0x20 its simulated exceedance probability
  double reserved2[2];      // 0x28
  double variance;          // 0x38 variance of p
  double reserved3;         // 0x40
  double reserved4;         // 0x48
  AdjSimEstimate* methods;  // 0x50 K + 6 + QEVAL rows estimates (index from K)
};
static_assert(offsetof(AdjSimResults, quantile) == 0x08 && offsetof(AdjSimResults, p) == 0x20);
static_assert(offsetof(AdjSimResults, variance) == 0x38 && offsetof(AdjSimResults, methods) == 0x50);

// Attribute 18: the subsets of a step-down adjustment, one per step (more
// under TYPE=LOGICAL: every maximal consistent subset evaluated).
struct AdjSubsetList {
  double* t_obs;             // 0x00 per subset: the statistic |z| tested at its step
  int32_t* step_comparison;  // 0x08 per step: the comparison tested (0-based)
  int32_t count;             // 0x10 number of subsets
  int32_t pad14;             // 0x14
  int32_t* flags;            // 0x18 K membership flags per subset
  int32_t* step;             // 0x20 per subset: its step (0-based)
  double* p_bon;             // 0x28 per subset: Bonferroni bound size × raw p
  double* p_eval;            // 0x30 per subset: the subset's maximum-statistic p (or null)
  double* simple;            // 0x38 per subset: simple simulated estimate (missing when computed)
  double* avg_cv;            // 0x40 per subset: control-variate estimate (missing)
  double* avg_cv2;           // 0x48 per subset: second control-variate estimate (missing)
  double* adj_p;             // 0x50 per subset: the adjusted p after its step
  double* se_adj_p;          // 0x58 per subset: standard error of adj_p (missing when computed)
  void* reserved60;          // 0x60 null
  void* reserved68;          // 0x68 null
  int32_t* partition;        // 0x70 N block numbers per subset (all-pairs LOGICAL), or null
  int32_t* df;               // 0x78 per subset: rank of its covariance (Scheffe)
};
static_assert(offsetof(AdjSubsetList, count) == 0x10 && offsetof(AdjSubsetList, flags) == 0x18);
static_assert(offsetof(AdjSubsetList, p_bon) == 0x28 && offsetof(AdjSubsetList, se_adj_p) == 0x58);
static_assert(offsetof(AdjSubsetList, partition) == 0x70 && offsetof(AdjSubsetList, df) == 0x78);

// ---- attributes (get_attribute keys) and the type `out` points to --------------
enum AdjAttribute : int32_t {
  ADJ_ATTR_CORRELATION = 0,       // int32: ADJ_UNCORRELATED_* / ADJ_CORRELATED; negative = failed
  ADJ_ATTR_EXACT = 1,             // int32: non-zero when computed rather than simulated
  ADJ_ATTR_RESULTS = 2,           // int32: number of results K
  ADJ_ATTR_KIND = 3,              // int32: the family used (ADJ_FAMILY_*), or the code for -5/-6
  ADJ_ATTR_ITEM8 = 4,             // int32
  ADJ_ATTR_SIDE = 5,              // uint8: the side letter used
  ADJ_ATTR_SEED = 6,              // int32: the seed used
  ADJ_ATTR_EPS = 7,               // double
  ADJ_ATTR_ACC = 8,               // double
  ADJ_ATTR_NSAMP = 9,             // double: NSAMP as given
  ADJ_ATTR_SAMPLES = 10,          // double: number of samples drawn (or to draw)
  ADJ_ATTR_ITEM38 = 11,           // int32
  ADJ_ATTR_CONTROL_VARIATE = 12,  // int32: control variates used (always 0 here)
  ADJ_ATTR_RESULTS_COPY = 13,     // const double*: the adjusted p-values (K), to copy
  ADJ_ATTR_RESULTS_PTR = 14,      // const double*: the same, kept by pointer
  ADJ_ATTR_PVALUES = 15,          // const double*: the same, to copy
  ADJ_ATTR_SETTINGS = 16,         // AdjSettings*: the extension's copy of the settings
  ADJ_ATTR_SIM_RESULTS = 17,      // AdjSimResults*, or null before a simulation
  ADJ_ATTR_SUBSETS = 18,          // AdjSubsetList*, or null without step-down
  ADJ_ATTR_SEVERITY = 19,         // int32: worst message severity (0 none, 2 note, 3 warning, 4 error)
  ADJ_ATTR_WARNING = 20,          // int32: non-zero when a warning was raised
};

// Host-callable functions the module installs for a simulation.
struct AdjCallbacks {
  int (*subset_step)(AdjInstance* instance);                              // after each step-down step
  int (*progress)(AdjInstance* instance, double elapsed_s, double done);  // every TIMEINC seconds
};

struct AdjInstance {
  Journal* journal;        // the instance's messages
  AdjCallbacks callbacks;  // set by the module after creation (may stay null)
  int (*get_attribute)(AdjInstance* instance, int32_t key, void* out, int flags);  // 0, or -1 unknown key
  void (*destroy)(AdjInstance** instance);  // frees everything and clears *instance
  uint32_t (*compute)(AdjInstance* instance);
  uint32_t (*simulate)(AdjInstance* instance);
  uint32_t (*prepare)(AdjInstance* instance);
};

struct VqAdjSim {
  ExtensionHandle base;  // framework words (release)
  uint32_t size;         // sizeof(VqAdjSim)
  // A new instance with a copy of `settings`; null when out of memory.
  AdjInstance* (*create_instance)(VqAdjSim* handle, const AdjSettings* settings, uint64_t item41b);
};

extern "C" ExtensionHandle* vqadjsim(ExtensionKernel* kernel);
