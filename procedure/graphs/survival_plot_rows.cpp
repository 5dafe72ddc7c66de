// Rows of one curve of the survival plots. Working values while walking
// the m Turnbull intervals [L_k, R_k] with probabilities p_k:
//   V  survival before the current interval (starts at 1),
//   W  right end of the previous interval (starts at time 0),
//   U  V of the previous interval.
#include "procedure/graphs/survival_plot_rows.h"

#include <cfloat>
#include <cmath>

#include "public/interval_ends.h"
#include "public/npmle_api.h"
#include "procedure/graphs/plot_transforms.h"
#include "procedure/outdata/confidence_limits.h"
#include "hostif/missing_value.h"

namespace {

// Times above this are the unbounded right end of a right-censored tail.
constexpr double kUnboundedTime = 1.3407807929942596e154;
// A band edge this close to survival 0 is left open (drawn to the axis).
constexpr double kBandFloor = 1e-5;
// The running survival 1 - sum p_k is taken as 0 below this: what is left is
// the rounding of the sum, and log(-log) of it would be a made-up point.
constexpr double kSurvivalResidue = 1e-12;

bool missing(double x) { return is_host_missing(x) || std::isnan(x); }

// A time on the plot's axis: its logarithm on the log-log plot (missing when
// not positive; the unbounded end stays unbounded).
double axis_time(double t, bool log_time) {
  if (missing(t)) return ordinary_missing();
  if (!log_time) return t == -DBL_MAX ? 0.0 : t;
  if (t >= kUnboundedTime) return DBL_MAX;
  return t > 0 ? std::log(t) : ordinary_missing();
}

bool same_time(double a, double b) { return !missing(a) && !missing(b) && a == b; }

}  // namespace

void survival_plot_limits(int kind, int32_t conftype, double se, double z, double S, double* lower, double* upper) {
  *lower = *upper = ordinary_missing();
  if (kind != PLOT_KIND_SURVIVAL && kind != PLOT_KIND_FAILURE) return;
  if (missing(se) || missing(S)) return;
  double lo = ordinary_missing(), hi = ordinary_missing();
  transformed_confidence_limits(conftype, se, z, S, &lo, &hi);
  if (kind == PLOT_KIND_SURVIVAL) {
    *lower = lo;
    *upper = hi;
    return;
  }
  // Failure plot: the limits of F = 1 - S are one minus the limits of S.
  *lower = missing(hi) ? ordinary_missing() : 1.0 - hi;
  *upper = missing(lo) ? ordinary_missing() : 1.0 - lo;
}

void survival_curve_rows(const SampleEstimate& curve, const CurveRowOptions& options, int32_t* segment,
                         std::vector<PhantomRow>* out) {
  const int m = curve.m;
  if (m <= 0 || curve.left_ends == nullptr || curve.right_ends == nullptr || curve.prob == nullptr) return;
  const PlotTransform f = plot_transform(options.kind);
  const bool log_time = options.kind == PLOT_KIND_LOG_NEG_LOG;
  const double none = ordinary_missing();

  // Standard error of the survival reached before interval k (0-based):
  // 0 before the first interval, else the imputation standard error of the
  // previous interval; missing without imputation variances.
  auto se_before = [&](int k) -> double {
    if (k == 0) return 0.0;
    if (curve.imp_var == nullptr) return none;
    double v = curve.imp_var[k - 1];
    return v > 0 ? std::sqrt(v) : 0.0;
  };

  PhantomRow row{none, none, none, none, none, none, none, none, 0};
  auto add = [&](double S_row, double se) {
    survival_plot_limits(options.kind, options.conftype, se, options.z, S_row, &row.lcl, &row.ucl);
    out->push_back(row);
  };

  double V = 1.0, U = 1.0;
  // Time 0 has no logarithm: the log-log plot starts at its first interval.
  double W = log_time ? none : 0.0;
  for (int k = 0; k < m; ++k) {
    const double p = curve.prob[k];
    row.segment = *segment;
    if (p > 0) ++*segment;
    const double L = axis_time(curve.left_ends[k], log_time);
    const double R = axis_time(curve.right_ends[k], log_time);
    const double after = V - p;
    const double se = se_before(k);
    if (k == 0) {
      // The start of the curve, then the flat piece up to the first interval.
      row.time0 = none;
      row.survival0 = none;
      row.time = W;
      row.survival = row.lb = row.ub = f(V);
      add(V, se);
      row.time0 = row.time;
      row.time = L;
      row.survival = row.ub = row.survival0 = f(V);
      row.lb = f(after);
      add(V, se);
    } else if (same_time(W, L)) {
      // Adjacent intervals: the previous interval ends where this one starts.
      row.time0 = row.time;
      row.time = W;
      row.survival = row.ub = f(V);
      row.lb = f(after);
      row.survival0 = U > V ? none : f(V);
      add(V, se);
    } else {
      // Row A closes the previous interval at W; row B is the flat piece to L.
      row.time0 = row.time;
      row.time = W;
      row.survival = row.lb = row.ub = f(V);
      row.survival0 = same_time(row.time0, row.time) ? f(U) : U > V ? none : f(V);
      add(V, se);
      row.time0 = W;
      row.time = L;
      row.survival = row.ub = row.survival0 = f(V);
      row.lb = std::fabs(after) < kBandFloor ? none : f(after);
      add(V, se);
    }
    U = V;
    if (k == m - 1) {
      // Closing row. Its limits pair the survival it shows with that
      // survival's own standard error (a one-interval curve has none).
      const bool has_se = m >= 2 && curve.imp_var != nullptr;
      const double S_end = std::fabs(after) < kSurvivalResidue ? 0.0 : after;
      row.time0 = row.time;
      if (missing(R) || right_end_unbounded(curve.left_ends[k], curve.right_ends[k])) {
        // Unbounded tail: the curve ends where its last interval starts.
        row.time = L;
        row.survival = row.lb = row.ub = row.survival0 = f(V);
        add(V, has_se ? se : none);
      } else {
        const double se_last = has_se ? (curve.imp_var[m - 1] > 0 ? std::sqrt(curve.imp_var[m - 1]) : 0.0) : none;
        row.time = R;
        row.survival = row.lb = row.ub = f(S_end);
        row.survival0 = same_time(row.time0, row.time) ? f(V) : V > S_end ? none : f(S_end);
        add(S_end, se_last);
      }
    }
    W = R;
    V = std::fabs(after) < kSurvivalResidue ? 0.0 : after;
  }
}
