// The y transforms of the survival plot kinds. A host missing value in
// gives the ordinary missing value out.
#include "procedure/graphs/plot_transforms.h"

#include <cmath>

#include "hostif/missing_value.h"

namespace {
// Below this survival -log S is too steep to be worth drawing.
constexpr double kNegLogFloor = 1e-5;
// Half an ulp of 1: survival this close to 1 has log(-log S) = -infinity.
constexpr double kOneTolerance = 1.110223024625157e-16;
}  // namespace

double plot_y_identity(double x) { return is_host_missing(x) ? ordinary_missing() : x; }

double plot_y_complement(double x) { return is_host_missing(x) ? ordinary_missing() : 1.0 - x; }

double plot_y_neg_log(double x) {
  if (is_host_missing(x) || !(x > 0) || std::fabs(x) < kNegLogFloor) return ordinary_missing();
  return -std::log(x);
}

double plot_y_log_neg_log(double x) {
  if (is_host_missing(x) || !(x > 0) || std::fabs(x - 1.0) < kOneTolerance) return ordinary_missing();
  double y = std::log(-std::log(x));
  // x > 1 (rounding above 1) has no -log x > 0.
  return std::isfinite(y) ? y : ordinary_missing();
}

PlotTransform plot_transform(int kind) {
  switch (kind) {
    case PLOT_KIND_FAILURE:
      return plot_y_complement;
    case PLOT_KIND_NEG_LOG:
      return plot_y_neg_log;
    case PLOT_KIND_LOG_NEG_LOG:
      return plot_y_log_neg_log;
    default:
      return plot_y_identity;
  }
}
