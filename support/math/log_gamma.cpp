// ln Γ(x), the Stirling series remainder and ln(1 + x) near 0.
#include <cmath>

#include "support/math/probability.h"

namespace {

constexpr double SMALLEST_NORMAL = 2.225073858507202e-308;
constexpr double LOG_GAMMA_INVALID = -99.0;  // result at or below SMALLEST_NORMAL
constexpr double UNIT_TOLERANCE = 1.110223024625157e-16;
constexpr double STIRLING_BOUND = 15.0;  // Stirling's series from here
constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double LOG_GAMMA_THREE_HALVES = -0.12078223763524522;  // ln Γ(3/2) = ln(√π/2)
constexpr double LOG1P_SERIES_BOUND = 0.03125;

}  // namespace

double stirling_correction(double x) {
  // 1/(12x) - 1/(360x³) + 1/(1260x⁵) - 1/(1680x⁷) + 1/(1188x⁹) - 691/(360360x¹¹).
  double v = 1.0 / (x * x);
  return (1.0 / x) * (v * ((((-0.0019175269175269176 * v + 0.0008417508417508417) * v - 0.0005952380952380953) * v +
                            0.0007936507936507937) *
                               v -
                           0.002777777777777778) +
                      0.08333333333333333);
}

double log_gamma(double x) {
  if (std::isnan(x)) return x;  // a missing value stays missing
  if (x <= SMALLEST_NORMAL) return LOG_GAMMA_INVALID;
  if (std::fabs(x - 1.0) < UNIT_TOLERANCE || std::fabs(x - 2.0) < UNIT_TOLERANCE) return 0.0;
  if (std::isinf(x)) return x;
  if (x >= STIRLING_BOUND) return LN_SQRT_2PI - x + (x - 0.5) * std::log(x) + stirling_correction(x);

  // Reduce to b in [1, 2] by Γ(b + 1) = b Γ(b), collecting the factor.
  double factor = 1.0;
  double b = x;
  while (b < 1.0) {
    factor /= b;
    b += 1.0;
  }
  while (b > 2.0) {
    factor *= b - 1.0;
    b -= 1.0;
  }
  if (std::fabs(x - 0.5 - std::trunc(x)) < UNIT_TOLERANCE) return std::log(factor) + LOG_GAMMA_THREE_HALVES;

  double value;
  if (b < 1.5) {
    // Rational form about 1: ln Γ(1 + c).
    double c = b - 1.0;
    value =
        c *
        ((((((0.002126546376940967 * c + 0.05692342633165193) * c + 0.36252537533106266) * c + 0.7494577256954738) * c +
           0.2079812846119617) *
              c -
          0.8017986934675778) *
             c -
         0.5772156649015329) /
        (1.0 +
         (((((0.0005124543681927987 * c + 0.026724016735058816) * c + 0.31469269123782706) * c + 1.4276752135116328) *
               c +
           2.9550965510668346) *
              c +
          2.8139668163177345) *
             c);
  } else {
    // Rational form about 2: ln Γ(2 + c).
    double c = b - 2.0;
    value =
        c *
        ((((((9.627912858833401e-05 * c + 0.004410493669232917) * c + 0.05678875296955259) * c + 0.3098673634213962) *
               c +
           0.8058203645027399) *
              c +
          0.9712118746069075) *
             c +
         0.42278433509846713) /
        (1.0 + (((((2.1326962979603636e-05 * c + 0.0016767266689027731) * c + 0.03194668377437606) * c +
                  0.24611091348667924) *
                     c +
                 0.8949255863507323) *
                    c +
                1.5344580849517535) *
                   c);
  }
  return std::log(factor) + value;
}

double log1p_small(double x) {
  if (std::fabs(x) > LOG1P_SERIES_BOUND) return std::log(1.0 + x);
  // ln(1 + x) = 2 atanh(y/2) with y = x/(1 + x/2): odd rational form in y.
  double y = x / (0.5 * x + 1.0);
  double y2 = y * y;
  return y + y * y2 * (-0.0023812878804825234 * y2 + 0.08333333333333427) / (1.0 - 0.178575454351365 * y2);
}
