// The request of one multiple-comparison adjustment: filled by the caller
// (all zero first), run by mcadj_run, which writes the results back into it.
// "out" marks the fields mcadj_run writes.
#pragma once
#include <cstdint>

#include "hostif/host_pool.h"

// Result codes of a request.
inline constexpr int32_t MCADJ_RC_OK = 0;
inline constexpr int32_t MCADJ_RC_WARNING = 4;      // STEP_RC_WARNING
inline constexpr int32_t MCADJ_RC_INTERNAL = 1012;  // STEP_RC_INTERNAL

struct AdjustmentRequest {
  int32_t text_mode;          // non-zero: session encoding passed; log report without output manager
  int32_t levels;             // number of compared levels
  int32_t item3;              // passed on
  int32_t adjustment;         // -6 unadjusted, 0 family, -1 BON, -2 SIDAK, -3 SMM, -4 SCHEFFE, -5 simulate
  int32_t family;             // -1 all pairs, -2 against a control; out: kind of comparison made
  int32_t item6;              // passed on
  uint64_t item7;             // passed on
  int32_t item8;              // passed on; out
  int32_t item9;              // passed on
  uint8_t side;               // 'B' two-sided ('U', 'L' one-sided against a control); out
  int32_t stepdown_type;      // 0 none, 1 FREE, 2 LOGICAL
  int32_t stepdown_report;    // non-zero: Subsets / SubsetSim
  int32_t logical_count;      // LOGICAL(n)
  int32_t zero_item;          // 0
  int32_t order;              // ORDER=: 1 ROWS, 0 PVALUE
  int32_t maxtime;            // step-down MAXTIME=
  int32_t control;            // index of the control level
  double item12;              // the ordinary missing value by default
  uint64_t copy_results;      // non-zero: results copied (attribute 13), else by pointer (14)
  const double* covariance;   // packed covariance of the compared estimates
  uint64_t item15;            // passed on
  double alpha;               // significance level (0.05)
  HostPool* result_pool;      // pool of the copies; null = the host's general pool (then stored)
  int32_t seed;               // simulation seed; out
  double acc;                 // ACC (0.005); out
  double eps;                 // EPS (0.01); out
  double nsamp;               // NSAMP (0); out
  int32_t sim_report;         // non-zero: SimDetails / SimResults
  int32_t control_variate;    // out
  int32_t item24;             // passed on
  int32_t timeinc;            // TIMEINC (30)
  const double* scores;       // score vector of the compared estimates
  double item27;              // 1.0
  const double* results_ptr;  // out: results by pointer
  double* results;            // out: copied results
  int32_t correlation;        // out: correlation kind; negative = failed
  int32_t exact;              // out: non-zero = computed, not simulated
  char method_name[12];       // the method name of the log report
  int32_t result_count;       // out: number of results (0 when correlation < 0)
  double* pvalues;            // out: copied p-values, in the order of the comparisons
  void* output_manager;       // OutputManager of the reports, or null
  int32_t item36;             // passed on
  double samples;             // out: simulation samples
  int32_t item38;             // passed on; out
  int32_t qeval_rows;         // QEVAL rows of SimResults
  uint64_t item40[2];         // passed on
  uint64_t item41[2];         // passed on (the second also to the instance creation)
  int32_t grid_flag;          // in and out
  int32_t result_code;        // out: 0, 4 or 1012
};

// Runs the adjustment of `request` through the host extension `vqadjsim`.
// When the extension cannot be loaded the request is left as it is.
void mcadj_run(AdjustmentRequest* request);
