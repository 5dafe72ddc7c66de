// Knot placement of spline effects: the data-independent rules (equally
// spaced, listed, fractions of the range, percentiles of sorted values) and
// the full B-spline knot vector with its extended edges. Pure routines; the
// caller supplies the data range and, for percentiles, the sorted values.
#pragma once
#include <cstdint>

struct SplineOptions;

// Reads the sorted values of one variable: record `index` (0-based) into
// `record` (one double, or value and frequency); 0 when read, non-zero past the end.
struct SortedValueSource {
  void* datum;
  int (*read)(void* datum, int64_t index, double* record);
  int with_frequencies;  // records are (value, frequency)
};

// The i-th of k percentile knots (i = 1..k) over T = total frequency.
double spline_percentile_knot(const SortedValueSource& source, int i, int k, double total);

// Interior knots of the truncated-power and natural forms for methods 1, 3, 4
// and 5 into `out` (k values). 0, or 1 when listed knots fall outside [lo, hi].
int spline_interior_knots(const SplineOptions& options, double lo, double hi, const SortedValueSource* sorted,
                          double total, int k, double* out);

// Edge offset e of a B-spline knot vector: the smallest step that moves x
// away from itself (direction -1 down, +1 up), grown for high degrees.
double spline_edge_offset(double x, int degree, int direction);

// The B-spline knot vector of one member into `out` (room for d + k + g
// knots, or k for method 6); returns the number of knots, or -1 when listed
// knots do not cover [lo, hi] (the caller reports it).
int spline_bspline_knots(const SplineOptions& options, double lo, double hi, const SortedValueSource* sorted,
                         double total, double* out);

// Basis columns of one member for the knots placed.
int spline_member_columns(const SplineOptions& options, int knots);
