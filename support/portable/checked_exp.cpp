// e^x by Cody and Waite's reduction and rational approximation.
#include <cmath>
#include <limits>

#include "support/portable/checked_math.h"
#include "support/portable/fp_raise.h"
#include "support/portable/float_bits.h"

namespace {
constexpr double EXP_OVERFLOW_BOUND = 709.78271289339;   // ln(DBL_MAX), rounded down
constexpr double EXP_UNDERFLOW_BOUND = -708.3964185;     // ln(2^-1022), rounded up
constexpr double EXP_UNIT_BOUND = 2.710505e-20;          // e^x rounds to 1 below this
constexpr double LOG2_E = 1.4426950408889634;            // 1/ln 2
constexpr double MINUS_LN2 = -0.6931471805599453;
// Cody and Waite's coefficients of the reduced exponential:
// e^r = 2 · (1/2 + r·P(r²) / (Q(r²) - r·P(r²))).
constexpr double P0 = 0.25;
constexpr double P1 = 0.006943600015117929;
constexpr double P2 = 1.6520330026827912e-05;
constexpr double Q0 = 0.5;
constexpr double Q1 = 0.05555386669690012;
constexpr double Q2 = 0.0004958628849054413;
}  // namespace

double checked_exp(double x) {
  if (std::isnan(x)) return x;
  if (x > EXP_OVERFLOW_BOUND) {
    fp_raise(FP_CODE_OVERFLOW);
    return std::numeric_limits<double>::infinity();
  }
  if (x < EXP_UNDERFLOW_BOUND) return 0.0;
  if (std::fabs(x) < EXP_UNIT_BOUND) return 1.0;
  // Argument reduction: x = n ln 2 + r, |r| <= ln 2 / 2.
  int n = static_cast<int>(std::fabs(x) * LOG2_E + 0.5);
  if (x < 0) n = -n;
  double r = x + n * MINUS_LN2;
  double z = r * r;
  // Rational approximation of the reduced exponential.
  double p = r * ((P2 * z + P1) * z + P0);
  double q = (Q2 * z + Q1) * z + Q0;
  return scale_by_power_of_two(0.5 + p / (q - p), n + 1);
}
