// e^x by Cody and Waite's reduction and rational approximation.
#include <cmath>
#include <limits>

#include "support/portable/checked_math.h"
#include "support/portable/fp_raise.h"
#include "support/portable/float_bits.h"

namespace {
// The largest double whose exponential is finite (just below ln(DBL_MAX));
// the next double up overflows. checked_pow's bound is the same number.
constexpr double EXP_OVERFLOW_BOUND = 709.782712893384;
constexpr double EXP_UNDERFLOW_BOUND = -708.3964185;  // ln(2^-1022), rounded up
constexpr double EXP_UNIT_BOUND = 2.710505e-20;       // e^x rounds to 1 below this
constexpr double LOG2_E = 1.4426950408889634;         // 1/ln 2
constexpr double MINUS_LN2 = -0.6931471805599453;
// ln 2 in two parts (Cody and Waite's 355/512 and the remainder), for the
// one reduction where the single constant's rounding decides overflow.
constexpr double LN2_HIGH = 0.693359375;
constexpr double LN2_LOW = -2.1219444005469058277e-4;
constexpr int TOP_REDUCTION = 1024;  // n of the arguments just below the bound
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
  double half = 0.5 + p / (q - p);
  if (n == TOP_REDUCTION && half >= 0.5) {
    // The single-constant reduction puts ln 2 about 2e-17 low, so next to
    // the bound r comes out >= 0 and 2^(n+1) · half would overflow though
    // e^x is finite. Reduce exactly once more; r is then just below 0.
    r = (x - n * LN2_HIGH) - n * LN2_LOW;
    z = r * r;
    p = r * ((P2 * z + P1) * z + P0);
    q = (Q2 * z + Q1) * z + Q0;
    half = 0.5 + p / (q - p);
  }
  return scale_by_power_of_two(half, n + 1);
}
