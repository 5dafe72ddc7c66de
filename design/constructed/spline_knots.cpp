// Knot placement of spline effects; see spline_knots.h.
#include "design/constructed/spline_knots.h"

#include <algorithm>
#include <cmath>

#include "design/constructed/constructed_options.h"
#include "hostif/missing_value.h"

namespace {

// Places the knots of one spline from its data range, its options and, for percentiles, a reader
// of sorted values. spline_bspline_knots lays out a full vector from left to right, with edge
// knots set by spline_edge_offset and interior knots by spline_interior_knots, which turns to
// spline_percentile_knot for method 5. No state is kept between calls. spline_member_columns then
// gives the basis width for the number of knots placed.
constexpr double kRoundoff = 1.110223024625157e-13;
constexpr double kLogDblMin = -708.3964185322641;
constexpr double kLogRoundoff = -29.829045290694964;

bool given(double x) { return !std::isnan(x) && !std::isinf(x); }

}  // namespace

double spline_percentile_knot(const SortedValueSource& source, int i, int k, double total) {
  // The knot sits at position p of the sorted values. With 10 values and k = 3, p is 2.5, 5 and
  // 7.5, giving the 3rd value, the mean of the 5th and 6th, and the 8th.
  const double p = i * total / (k + 1);
  const double q = std::floor(p + kRoundoff);
  const bool exact = std::fabs(p - q) <= kRoundoff;
  double record[2] = {0, 0};
  if (!source.with_frequencies) {
    const int64_t j = static_cast<int64_t>(q) - 1;
    // A position before the first value, such as 0.5 for two values and three knots, takes the
    // first value.
    if (j < 0) return source.read(source.datum, 0, record) == 0 ? record[0] : ordinary_missing();
    if (source.read(source.datum, j, record) != 0) return ordinary_missing();
    const double a = record[0];
    if (source.read(source.datum, j + 1, record) != 0) return a;  // the last value
    return exact ? (a + record[0]) / 2 : record[0];
  }
  // Records (value, frequency): the same rule as without frequencies, on the
  // data with every value repeated as often as its frequency says: the values
  // at positions q and q + 1 (1-based) of that expanded sequence.
  double cumulative = 0, at_q = ordinary_missing(), after_q = ordinary_missing();
  for (int64_t r = 0; source.read(source.datum, r, record) == 0; ++r) {
    const double before = cumulative;
    cumulative += record[1];
    if (std::isnan(at_q) && cumulative >= std::max(q, 1.0)) at_q = record[0];
    // One record can cover both positions. Values 5 (twice) and 7 (three times) with k = 1 give p
    // = 2.5: position 2 holds 5, position 3 holds 7, and the knot is 7.
    if (cumulative >= q + 1 && before < q + 1) {
      after_q = record[0];
      break;
    }
  }
  if (q < 1) return at_q;
  if (std::isnan(after_q)) return at_q;  // q is the last position
  return exact ? (at_q + after_q) / 2 : after_q;
}

int spline_interior_knots(const SplineOptions& o, double lo, double hi, const SortedValueSource* sorted, double total,
                          int k, double* out) {
  switch (o.knot_method) {
    case 3:
      // Only the two ends are compared with the range, so the list has to be in ascending order.
      if (k > 0 && (o.knot_list[0] < lo || o.knot_list[k - 1] > hi)) return 1;
      std::copy(o.knot_list, o.knot_list + k, out);
      return 0;
    case 4:
      // Listed values are fractions of the range: 0.25 on 10 to 20 gives 12.5.
      for (int i = 0; i < k; ++i) out[i] = lo + o.knot_list[i] * (hi - lo);
      return 0;
    case 5:
      for (int i = 1; i <= k; ++i)
        out[i - 1] = sorted ? spline_percentile_knot(*sorted, i, k, total) : ordinary_missing();
      return 0;
    default:  // 1 (and 2 as equally spaced)
      for (int i = 1; i <= k; ++i) out[i - 1] = lo + i * (hi - lo) / (k + 1);
      return 0;
  }
}

double spline_edge_offset(double x, int d, int direction) {
  double e = kRoundoff;
  // Takes effect from degree 12: e grows until e to the power 2d is no longer below the smallest
  // normal double.
  if (d > 0 && kLogDblMin / (2.0 * d) > kLogRoundoff)
    while (std::log(e) < kLogDblMin / (2.0 * d)) e *= 100;
  // A step too small to move x (large |x|) grows until it does.
  for (int guard = 0; guard < 400; ++guard) {
    // For x = 1000000 the first step is lost in rounding, and three growths bring it to about
    // 1.1e-10, which moves x.
    if (direction < 0 ? (x - e < x) : (x + e > x)) break;
    e *= 10;
  }
  return e;
}

int spline_bspline_knots(const SplineOptions& o, double lo, double hi, const SortedValueSource* sorted, double total,
                         double* out) {
  const int d = o.degree;
  const int g = std::max(d, 1);
  if (o.knot_method == 6) {
    const int n = o.knot_count;
    if (n - g - 1 < 0 || d >= n || o.knot_list[d] < lo || o.knot_list[n - g - 1] > hi) return -1;
    std::copy(o.knot_list, o.knot_list + n, out);
    return n;
  }
  // Method 2 takes its knot count from the scale: scale 3 gives 8 interior knots.
  const int k = o.knot_method == 2 ? (1 << o.scale) : o.knot_count;
  const double s = (hi - lo) / (k + 1);
  const double left = lo - spline_edge_offset(lo, d, -1);
  const double right = hi + spline_edge_offset(hi, d, +1);
  // Equally spaced edges continue the interior grid: degree 3 on 0 to 10 with 4 knots puts -4, -2
  // and just below 0 on the left, and just above 10, 12 and 14 on the right.
  const bool spaced = (o.knot_method == 1 || o.knot_method == 2) && !o.repeated_boundary;
  int at = 0;
  if (d > 0) {
    if (given(o.lower) && o.lower < left) {
      for (int j = 0; j < d; ++j) out[at++] = d == 1 ? o.lower : o.lower + j * (left - o.lower) / (d - 1);
    } else if (spaced) {
      for (int j = d - 1; j >= 1; --j) out[at++] = lo - j * s;
      out[at++] = left;
    } else {
      for (int j = 0; j < d; ++j) out[at++] = left;
    }
  }
  if (spline_interior_knots(o, lo, hi, sorted, total, k, out + at) != 0) return -2;
  at += k;
  if (given(o.upper) && o.upper > right) {
    for (int j = 0; j < g; ++j) out[at++] = d < 2 ? o.upper : right + j * (o.upper - right) / (d - 1);
  } else if (spaced) {
    out[at++] = right;
    for (int j = 1; j < g; ++j) out[at++] = hi + j * s;
  } else {
    for (int j = 0; j < g; ++j) out[at++] = right;
  }
  return at;
}

// For basis 1 knots counts the full vector, so 10 knots of degree 3 give 8 columns. Otherwise it
// counts interior knots, and the boundary mode adds the polynomial columns.
int spline_member_columns(const SplineOptions& o, int knots) {
  if (o.basis == 1) return o.degree > 0 ? knots + 1 - o.degree : knots;
  const int extra_power = o.boundary_mode >= 1 ? 1 : 0, constant = o.boundary_mode == 2 ? 1 : 0;
  if (o.no_end_knots) return std::max(knots - 2, 0) + extra_power + constant;
  return knots + (o.boundary_mode == 1 ? o.degree : 0) + (o.boundary_mode == 2 ? o.degree + 1 : 0);
}
