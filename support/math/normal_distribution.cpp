// The standard normal distribution: Φ, its log tails and the Mills ratio.
//
// erfc follows W. J. Cody, "Rational Chebyshev approximations for the error
// function", Math. Comp. 23 (1969) 631-637, with the coefficient sets of his
// routine CALERF (netlib, 1990). Unlike CALERF, e^(-y²) is taken
// directly (no split of y²), which costs about y² · 2^-53 relative accuracy
// in the far tail (at most 1e-13 where erfc is above 1e-300).
#include <cmath>

#include "support/math/probability.h"
#include "support/portable/float_bits.h"

namespace {

constexpr double INV_SQRT2 = 0.7071067811865476;
constexpr double LN_SQRT_2PI = 0.9189385332046728;  // ln √(2π)
constexpr double INV_SQRT_PI = 0.5641895835477563;  // 1/√π
constexpr double ERF_SMALL_BOUND = 0.46875;         // first set below
constexpr double ERFC_MID_BOUND = 4.0;              // second set up to here
constexpr double ERF_TINY = 4.2e-16;                // y² counts as 0 below
constexpr double EXP_UNDERFLOW_BOUND = -708.3964185;
constexpr double ERFC_ZERO_BOUND = 1003.7843389117924;
constexpr double MILLS_CF_BOUND = 5.0;  // continued fraction from here
constexpr double MILLS_TOLERANCE = 5.551115123125785e-16;
constexpr int MILLS_MAX_STEPS = 100;

// Cody's first set: erf(y) = y · A(y²)/B(y²) for |y| <= 0.46875.
constexpr double A[5] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02, 3.20937758913846947e03,
                         1.85777706184603153e-1};
constexpr double B[4] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                         2.84423683343917062e03};
// Cody's second set: erfc(y) = e^(-y²) · C(y)/D(y) for 0.46875 < y <= 4.
constexpr double C[9] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                         2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                         2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
constexpr double D[8] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                         1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                         3.43936767414372164e03, 1.23033935480374942e03};
// Cody's third set: erfc(y) = e^(-y²)/y · (1/√π - R(1/y²)) for y > 4.
constexpr double P[6] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                         1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
constexpr double Q[5] = {2.56852019228982242e00, 1.87295284992346047e00, 5.27905102951428412e-1, 6.05183413124413191e-2,
                         2.33520497626869185e-3};

// erf(y) for |y| <= 0.46875 (first set).
double erf_small(double y) {
  double ysq = std::fabs(y) > ERF_TINY ? y * y : 0.0;
  double num = A[4] * ysq;
  double den = ysq;
  for (int i = 0; i < 3; ++i) {
    num = (num + A[i]) * ysq;
    den = (den + B[i]) * ysq;
  }
  return y * (num + A[3]) / (den + B[3]);
}

}  // namespace

double erfc_cody(double y) {
  if (y <= ERF_SMALL_BOUND) return 1.0 - erf_small(y);
  if (y <= ERFC_MID_BOUND) {
    double num = C[8] * y;
    double den = y;
    for (int i = 0; i < 7; ++i) {
      num = (num + C[i]) * y;
      den = (den + D[i]) * y;
    }
    return std::exp(-y * y) * (num + C[7]) / (den + D[7]);
  }
  if (y > ERFC_ZERO_BOUND || -y * y < EXP_UNDERFLOW_BOUND) return 0.0;
  double ysq = 1.0 / (y * y);
  double num = P[5] * ysq;
  double den = ysq;
  for (int i = 0; i < 4; ++i) {
    num = (num + P[i]) * ysq;
    den = (den + Q[i]) * ysq;
  }
  double r = ysq * (num + P[4]) / (den + Q[4]);
  return std::exp(-y * y) / y * (INV_SQRT_PI - r);
}

double normal_cdf(double x) {
  if (std::isnan(x)) return x;  // a missing value stays missing
  double y = INV_SQRT2 * x;
  double ay = std::fabs(y);
  if (ay <= ERF_SMALL_BOUND) {
    // Near the centre through erf, which keeps the absolute accuracy.
    double e = erf_small(ay);
    return x > 0 ? (1.0 + e) / 2.0 : (1.0 - e) / 2.0;
  }
  double half_erfc = scale_by_power_of_two(erfc_cody(ay), -1);
  return x <= 0 ? half_erfc : 1.0 - half_erfc;
}

int normal_mills_ratio(double x, double* r) {
  if (x < MILLS_CF_BOUND) {
    // Directly: (1 - Φ(x))/φ(x); below -10, 1 - Φ(x) counts as 1.
    double v = std::exp(0.5 * x * x + LN_SQRT_2PI);
    if (x >= -10.0) v *= normal_cdf(-x);
    *r = v;
    return 0;
  }
  // Laplace's continued fraction (1/x) / (1 + a_1/(1 + a_2/(1 + ...))),
  // a_k = k/x², evaluated forward by the three-term recurrences.
  double inv_x = 1.0 / x;
  double inv_x2 = inv_x * inv_x;
  double A_prev = 1.0, A = 1.0;           // numerators A_0, A_1
  double B_prev = 1.0, B = 1.0 + inv_x2;  // denominators B_0, B_1
  double value = A / B;
  for (int k = 2; k <= MILLS_MAX_STEPS + 1; ++k) {
    double a_k = k * inv_x2;
    double A_next = A + a_k * A_prev;
    double B_next = B + a_k * B_prev;
    A_prev = A;
    A = A_next;
    B_prev = B;
    B = B_next;
    double next = A / B;
    bool converged = std::fabs(next - value) <= MILLS_TOLERANCE * next;
    value = next;
    if (converged) {
      *r = value * inv_x;
      return 0;
    }
  }
  *r = value * inv_x;
  return 1;
}

int normal_log_tails(double x, double* log_lower, double* log_upper, double* log_density) {
  *log_density = -0.5 * x * x - LN_SQRT_2PI;
  double ax = std::fabs(x);
  double u;  // logarithm of the upper tail at |x|
  if (ax >= MILLS_CF_BOUND) {
    double m;
    if (normal_mills_ratio(ax, &m) != 0) return 1;
    u = std::log(m) + *log_density;
  } else {
    u = std::log(erfc_cody(ax * INV_SQRT2) / 2.0);
  }
  double other = log1p_small(-std::exp(u));
  if (x <= 0) {
    *log_lower = u;
    *log_upper = other;
  } else {
    *log_lower = other;
    *log_upper = u;
  }
  return 0;
}
