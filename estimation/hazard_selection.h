// The bandwidth selection of the kernel-smoothed hazard: cross-validated
// likelihood over K folds of the sample's frequency units. Shared by the
// hazard_*.cpp files of vqnpmle; the estimate operation calls
// `kernel_smoothed_hazard`.
#pragma once
#include <cstdint>

#include "estimation/npmle_internal.h"

// The smoothed hazard of one fold's refit on the common grid.
struct FoldGrid {
  int32_t G;        // number of grid points (cells)
  double lower;     // time of grid point 0
  double upper;     // upper end of the grid: the smoothed hazard is missing beyond it
  double step;      // width of a cell
  double* h;        // smoothed hazard at each grid point (G doubles)
  double* lambda;   // cumulative hazard at the start of each cell (G doubles; one block with h)
  uint8_t missing;  // 1: the refit or its hazard is missing; the criterion is then missing
};

// Row of the cross-validation table (8 doubles, 64 bytes): the units of one
// cell row that share a fold, scored on that fold's grid.
enum CvColumn : int32_t {
  CV_CELL = 0,     // grid cell of L' (of R' for a left-censored row)
  CV_OFFSET = 1,   // time from the start of that cell
  CV_CELL2 = 2,    // interval rows: grid cell of R'
  CV_OFFSET2 = 3,  // interval rows: time of R' from the start of its cell
  CV_WEIGHT = 4,   // number of the row's units in the fold
  CV_CODE = 5,     // CensorCode
  CV_FOLD = 6,     // fold index
  CV_SCORED = 7,   // 1 once the row had a finite score under some bandwidth
  CV_COLUMNS = 8,
};

// Chooses the bandwidth of the sample's smoothed hazard (settings: hazard,
// bandwidth_mode, cv_subsamples, leave_one_out, seed) and stores the
// candidates, criteria, best criterion, bandwidth and selection flag in
// `est`. The sample rows keep their frequencies. 0; 1 after a warning
// that names the curve and why its hazard is not computed (fewer units
// than folds, empty range, failed refit: only this curve's hazard is lost),
// or after an error (no memory, inconsistent settings).
int kernel_smoothed_hazard(NpmleWorkArea* work, SampleContext* context, RowTable* cell, RowTable* intervals,
                           SampleEstimate* est);

// The bandwidths scored for one curve, and why those without a criterion
// have none.
struct CvTally {
  int32_t tried = 0;           // bandwidths scored
  int32_t missing = 0;         // of them, without a criterion
  int32_t without_hazard = 0;  // of those, because some refit had no smoothed hazard on the grid
  int32_t without_score = 0;   // of those, because some unit had no positive likelihood
};

// Fills every fold's grid for bandwidth b and scores every row of `cv_rows`
// on the grid of its fold: the cross-validated log-likelihood, or the
// ordinary missing value when any score (or any fold) is missing.
// `tally`, when given, counts the bandwidth and why its criterion is missing.
double kernel_estimate_at_grid(NpmleWorkArea* work, RowTable* cv_rows, FoldGrid* grids, const SampleEstimate* folds,
                               int32_t K, double b, int32_t kernel, CvTally* tally = nullptr);

// Context of `kernel_cv_objective`.
struct CvObjective {
  NpmleWorkArea* work;
  RowTable* cv_rows;
  FoldGrid* grids;
  const SampleEstimate* folds;
  int32_t K;
  int32_t kernel;
  CvTally* tally;  // or null
};

// Penalty of a bandwidth whose criterion is missing: the largest value the
// minimiser can meet, so that it moves away from such bandwidths.
inline constexpr double kCvMissingPenalty = 1.3407807929943e154;

// value = - the cross-validated log-likelihood of b, or kCvMissingPenalty
// when that is missing. -> 0.
int kernel_cv_objective(double b, double* value, void* context);

// Brent's one-dimensional minimisation (golden-section steps with parabolic
// interpolation; Brent 1973, as in Numerical Recipes' `brent`) of f over
// [lo, hi] from `start`: tolerance 0.01 |x| + 1e-10, at most 50 iterations.
// Writes the final x and f(x). 0, or the first non-zero result of f.
int brent_minimise(int (*f)(double x, double* value, void* context), void* context, double lo, double hi, double start,
                   double* x_out, double* f_out);
