// The regularized incomplete gamma function P(s, x) = γ(s, x)/Γ(s), its
// complement Q and the gamma density, and the chi-square upper tail.
//
// Method: the power series of the lower function below the mean, Legendre's
// continued fraction of the upper function above it (Abramowitz and Stegun
// 6.5.29 and 6.5.31), and for shapes of 1e9 and more a continued fraction of
// the lower function or, near the mean, the Wilson-Hilferty normal
// approximation with its first correction term. Shapes below 1 are computed
// at s + 1 and moved back by P(s, x) = P(s + 1, x) + x^s e^-x / Γ(s + 1).
#include <cfloat>
#include <cmath>

#include "support/math/probability.h"
#include "support/portable/float_bits.h"
#include "hostif/missing_value.h"

namespace {

constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double INV_SQRT_2PI = 0.3989422804014327;
constexpr double RELATIVE_TOLERANCE = 5.551115123125785e-16;  // 2^-54
constexpr double HUGE_SHAPE = 1e9;
constexpr double RESCALE_LOW = 1.491668147e-154;      // about 2^-511
constexpr double RESCALE_HIGH = 1.3407807929943e154;  // about 2^512
constexpr int LOWER_CF_MAX_STEP = 1000;
constexpr int SERIES_MAX_TERMS = 2000;
constexpr int UPPER_CF_MAX_STEPS = 1001;
constexpr double EXP_BOUND = 709.782712893384;
constexpr double EXP_UNDERFLOW_BOUND = -708.3964185;
constexpr double FAILED_PROBABILITY = -2.0;

int fail(double* P, double* Q, double* density) {
  *P = FAILED_PROBABILITY;
  *Q = FAILED_PROBABILITY;
  *density = 0.0;
  return 1;
}

// Keeps the recurrences of a continued fraction in range: when the numerator
// leaves [2^-511, 2^512], all four terms are scaled by the same power of 2.
void rescale(double& A, double& A_prev, double& B, double& B_prev) {
  double a = std::fabs(A);
  if (a >= RESCALE_LOW && a <= RESCALE_HIGH) return;
  int e;
  split_mantissa_exponent(A, &e);
  A = std::ldexp(A, -e);
  A_prev = std::ldexp(A_prev, -e);
  B = std::ldexp(B, -e);
  B_prev = std::ldexp(B_prev, -e);
}

// Lower function for a huge shape away from its mean: the continued fraction
// P = e^l · h / (1 + d_1/(1 + d_2/(1 + ...))), d_1 = -x/(g + 1), and for
// k >= 2 (m = g + k) d_k = x (j + 1)/((m - 1) m) for even k and
// -x (g + j)/((m - 1) m) for odd k. Returns the fraction's value, or -1.
double lower_continued_fraction(double x, double g, double h) {
  double A_prev = h, A = h;                      // numerators of the first two convergents
  double B_prev = 1.0, B = 1.0 - x / (g + 1.0);  // denominators of the first two convergents
  double value = A / B;
  int j = 0;  // even steps done
  for (int k = 2; k <= LOWER_CF_MAX_STEP; ++k) {
    double m = g + k;
    double d;
    if (k % 2 == 0) {
      d = x / (m - 1.0) * (j + 1) / m;
      ++j;
    } else {
      d = -x / (m - 1.0) * (g + j) / m;
    }
    double A_next = A + d * A_prev;
    double B_next = B + d * B_prev;
    A_prev = A;
    A = A_next;
    B_prev = B;
    B = B_next;
    rescale(A, A_prev, B, B_prev);
    double next = A / B;
    bool converged = RELATIVE_TOLERANCE * next > std::fabs(next - value);
    value = next;
    if (converged) return value;
  }
  return -1.0;
}

// Lower function by its power series x · Σ t_k, t_0 = 1/g,
// t_k = t_(k-1) · x/(g + k). Returns the sum, or -1.
double lower_series(double x, double g) {
  double t = 1.0 / g;
  double sum = t;
  for (int k = 1; k <= SERIES_MAX_TERMS; ++k) {
    t *= x / (g + k);
    sum += t;
    // Stop when the term no longer changes the sum (relative to the sum of
    // the same terms, before the factor x).
    if (t / sum <= RELATIVE_TOLERANCE) return x * sum;
  }
  return -1.0;
}

// Upper function by Legendre's continued fraction
// 1/(1 + w_0/(1 + w_1/(1 + ...))), w_(2i) = (i + 1 - g)/x, w_(2i+1) = (i + 1)/x.
// Returns the fraction's value, or -1.
double upper_continued_fraction(double x, double g) {
  double A_prev = 1.0, A = 1.0;                  // numerators of the first two convergents
  double B_prev = 1.0, B = 1.0 + (1.0 - g) / x;  // denominators of the first two convergents
  double value = A / B;
  for (int k = 1; k <= UPPER_CF_MAX_STEPS; ++k) {
    int i = k / 2;
    double w = (k % 2 == 1) ? (i + 1) / x : (i + 1 - g) / x;
    double A_next = A + w * A_prev;
    double B_next = B + w * B_prev;
    A_prev = A;
    A = A_next;
    B_prev = B;
    B = B_next;
    rescale(A, A_prev, B, B_prev);
    double next = A / B;
    bool converged = RELATIVE_TOLERANCE * next > std::fabs(next - value);
    value = next;
    if (converged) return value;
  }
  return -1.0;
}

double clamp01(double p) { return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p); }

}  // namespace

int incomplete_gamma(double x, double s, double* P, double* Q, double* density) {
  if (std::isnan(x) || std::isnan(s) || s < 0.0 || x < 0.0) return fail(P, Q, density);
  if (s == 0.0) {
    *P = 1.0;
    *Q = 0.0;
    *density = 0.0;
    return 0;
  }
  if (x == 0.0) {
    *P = 0.0;
    *Q = 1.0;
    *density = s == 1.0 ? 1.0 : 0.0;
    return 0;
  }
  // Infinite arguments: the limits (all of the mass lies below infinity).
  if (std::isinf(x) || std::isinf(s)) {
    bool all_below = std::isinf(x) && !std::isinf(s);
    *P = all_below ? 1.0 : 0.0;
    *Q = 1.0 - *P;
    *density = 0.0;
    return 0;
  }

  double g = s < 1.0 ? s + 1.0 : s;
  double h = x / g;
  // Log density l = ln(x^(g-1) e^-x / Γ(g)).
  double l;
  if (g < 10.0 || std::fabs(h - 1.0) > 0.3) l = (g - 1.0) * std::log(x) - x - log_gamma(g);
  else l = g - LN_SQRT_2PI - x + (g - 1.0) * std::log(h) - 0.5 * std::log(g) - stirling_correction(g);
  bool lower = x <= g || x <= 1.0;

  if (g >= HUGE_SHAPE && std::fabs(x - g) <= 0.7 * std::sqrt(g) + 0.02 * g) {
    // Huge shape near its mean: Wilson-Hilferty with a correction term.
    *density = std::exp(l);
    if (h > 1000.0) {
      *P = 1.0;
      *Q = 0.0;
    } else if (h < 0.001) {
      *P = 0.0;
      *Q = 1.0;
    } else {
      double G = 9.0 * g;
      double sqrt_G = std::sqrt(G);
      double u = (std::cbrt(h) - 1.0 + 1.0 / G) * sqrt_G;
      double v = u * u;
      double c = std::exp(-v / 2.0) * INV_SQRT_2PI *
                 ((v / 3.0 - 1.0) * 0.25 * u - (7.0 - v * (4.0 + v)) / (15.0 * sqrt_G)) / G;
      double B = normal_cdf(-std::fabs(u));
      if (u > 0) {
        *Q = B - c;
        *P = 1.0 - *Q;
      } else {
        *P = c + B;
        *Q = 1.0 - *P;
      }
      if (*P < *Q) {
        *P = clamp01(*P);
        *Q = 1.0 - *P;
      } else {
        *Q = clamp01(*Q);
        *P = 1.0 - *Q;
      }
    }
    return 0;
  }

  double value;
  if (lower && g >= HUGE_SHAPE) value = lower_continued_fraction(x, g, h);
  else if (lower) value = lower_series(x, g);
  else value = upper_continued_fraction(x, g);
  if (value < 0.0) return fail(P, Q, density);
  double dens = l < -EXP_BOUND ? 0.0 : (l > EXP_BOUND ? DBL_MAX : std::exp(l));
  // value · e^l. Where e^l is a normal double the product shares its factor
  // with the density exactly, so the move back from s + 1 to s below cancels
  // no rounding of its own; elsewhere through the logarithm.
  double computed = (l >= EXP_UNDERFLOW_BOUND && l <= EXP_BOUND) ? value * dens : std::exp(std::log(value) + l);
  if (s < 1.0) {
    // Back from shape s + 1 to s.
    computed += lower ? dens : -dens;
    dens = dens * (g - 1.0) / x;
  }
  *density = dens;
  computed = clamp01(computed);
  if (lower) {
    *P = computed;
    *Q = 1.0 - computed;
  } else {
    *Q = computed;
    *P = 1.0 - computed;
  }
  return 0;
}

double chisq_upper_prob(double x, int df) {
  double P, Q, density;
  if (incomplete_gamma(0.5 * x, 0.5 * df, &P, &Q, &density) != 0) return ordinary_missing();
  return Q;
}
