// a^b with overflow and domain errors signalled through `fp_raise`.
//
// The general case (a > 0, b not an integer) follows the published fdlibm
// algorithm of __ieee754_pow (Sun Microsystems, e_pow.c 1.5, 1993):
//   1. log2(a) = t1 + t2 in extra precision, t1 with 29 trailing zero bits,
//      from s = (a' - b_k)/(a' + b_k) and an odd series in s;
//   2. b · log2(a) = n + y' by splitting b the same way;
//   3. a^b = 2^n · 2^y', with 2^y' = e^(y' ln 2) by a Remez polynomial.
// The constants are fdlibm's; the code is our own.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/portable/checked_math.h"
#include "support/portable/fp_raise.h"

namespace {

constexpr double INT32_LIMIT = 2147483647.0;
constexpr double POW_OVERFLOW_BOUND = 709.782712893384;
constexpr double POW_UNDERFLOW_BOUND = -708.3964185;

// ---- word access of a double ------------------------------------------
int32_t high_word(double x) { return static_cast<int32_t>(std::bit_cast<uint64_t>(x) >> 32); }
uint32_t low_word(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x)); }
double with_high_word(double x, int32_t hi) {
  uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | low_word(x);
  return std::bit_cast<double>(bits);
}
double from_words(int32_t hi, uint32_t lo) {
  return std::bit_cast<double>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | lo);
}
// x with its low 32 bits cleared (the "head" of a double-double split).
double head(double x) { return from_words(high_word(x), 0); }

// ---- fdlibm constants ---------------------------------------------------
constexpr double BP[] = {1.0, 1.5};
constexpr double DP_H[] = {0.0, 5.84962487220764160156e-01};  // log2(1.5), head
constexpr double DP_L[] = {0.0, 1.35003920212974897128e-08};  // log2(1.5), tail
constexpr double TWO53 = 9007199254740992.0;
constexpr double HUGE_VAL_F = 1.0e300;
constexpr double TINY_VAL_F = 1.0e-300;
// Polynomial of (3/2)·(log(x) - 2s - 2/3·s³) in s².
constexpr double L1 = 5.99999999999994648725e-01;
constexpr double L2 = 4.28571428578550184252e-01;
constexpr double L3 = 3.33333329818377432918e-01;
constexpr double L4 = 2.72728123808534006489e-01;
constexpr double L5 = 2.30660745775561754067e-01;
constexpr double L6 = 2.06975017800338417784e-01;
// Remez polynomial of the exponential on [0, 0.347].
constexpr double P1 = 1.66666666666666019037e-01;
constexpr double P2 = -2.77777777770155933842e-03;
constexpr double P3 = 6.61375632143793436117e-05;
constexpr double P4 = -1.65339022054652515390e-06;
constexpr double P5 = 4.13813679705723846039e-08;
constexpr double LG2 = 6.93147180559945286227e-01;
constexpr double LG2_H = 6.93147182464599609375e-01;
constexpr double LG2_L = -1.90465429995776804525e-09;
constexpr double OVT = 8.0085662595372944372e-17;     // -(1024 - log2(overflow + 0.5 ulp))
constexpr double CP = 9.61796693925975554329e-01;     // 2/(3 ln 2)
constexpr double CP_H = 9.61796700954437255859e-01;   // CP rounded to single
constexpr double CP_L = -7.02846165095275826516e-09;  // tail of CP_H

// Overflow and underflow of the general case: produced by arithmetic so that
// the hardware flags are raised, as the library pow does.
double overflowed() {
  volatile double h = HUGE_VAL_F;
  return h * h;
}
double underflowed() {
  volatile double t = TINY_VAL_F;
  return t * t;
}

// fdlibm pow for finite x > 0, finite y not an integer, |y| < 2^31.
double fdlibm_pow_positive(double x, double y) {
  int32_t hx = high_word(x);
  int32_t ix = hx & 0x7fffffff;
  if (hx == 0x3ff00000 && low_word(x) == 0) return 1.0;
  double ax = x;
  double t1, t2;
  double z, p_h, p_l;
  int32_t n = 0;

  // Step 1: log2(ax) = n + dp_h[k] + z_h + z_l, in the two pieces t1 + t2.
  if (ix < 0x00100000) {  // subnormal: normalise first
    ax *= TWO53;
    n -= 53;
    ix = high_word(ax);
  }
  n += (ix >> 20) - 0x3ff;
  int32_t j = ix & 0x000fffff;
  int k;
  ix = j | 0x3ff00000;  // mantissa in [1, 2)
  if (j <= 0x3988E) {
    k = 0;  // below sqrt(3/2)
  } else if (j < 0xBB67A) {
    k = 1;  // below sqrt(3)
  } else {
    k = 0;
    n += 1;
    ix -= 0x00100000;
  }
  ax = with_high_word(ax, ix);

  // ss = s_h + s_l = (ax - bp[k])/(ax + bp[k]).
  double u = ax - BP[k];
  double v = 1.0 / (ax + BP[k]);
  double ss = u * v;
  double s_h = head(ss);
  double t_h = from_words(((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18), 0);
  double t_l = ax - (t_h - BP[k]);
  double s_l = v * ((u - s_h * t_h) - s_h * t_l);
  // Odd series of log in s.
  double s2 = ss * ss;
  double r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))));
  r += s_l * (s_h + ss);
  s2 = s_h * s_h;
  t_h = head(3.0 + s2 + r);
  t_l = r - ((t_h - 3.0) - s2);
  u = s_h * t_h;
  v = s_l * t_h + t_l * ss;
  // 2/(3 ln 2) · (ss + ...).
  p_h = head(u + v);
  p_l = v - (p_h - u);
  double z_h = CP_H * p_h;
  double z_l = CP_L * p_h + p_l * CP + DP_L[k];
  double t = static_cast<double>(n);
  t1 = head(((z_h + z_l) + DP_H[k]) + t);
  t2 = z_l - (((t1 - t) - DP_H[k]) - z_h);

  // Step 2: y · log2(x) = p_h + p_l with y split into y1 + (y - y1).
  double y1 = head(y);
  p_l = (y - y1) * t1 + y * t2;
  p_h = y1 * t1;
  z = p_l + p_h;
  j = high_word(z);
  int32_t i = static_cast<int32_t>(low_word(z));
  if (j >= 0x40900000) {  // z >= 1024
    if (((j - 0x40900000) | i) != 0) return overflowed();
    if (p_l + OVT > z - p_h) return overflowed();
  } else if ((j & 0x7fffffff) >= 0x4090cc00) {  // z <= -1075
    if (((j - static_cast<int32_t>(0xc090cc00)) | i) != 0) return underflowed();
    if (p_l <= z - p_h) return underflowed();
  }

  // Step 3: 2^(p_h + p_l) = 2^n · e^((p_h + p_l - n) ln 2).
  i = j & 0x7fffffff;
  k = (i >> 20) - 0x3ff;
  n = 0;
  if (i > 0x3fe00000) {  // |z| > 0.5: n = nearest integer of z
    n = j + (0x00100000 >> (k + 1));
    k = ((n & 0x7fffffff) >> 20) - 0x3ff;
    t = from_words(n & ~(0x000fffff >> k), 0);
    n = ((n & 0x000fffff) | 0x00100000) >> (20 - k);
    if (j < 0) n = -n;
    p_h -= t;
  }
  t = head(p_l + p_h);
  u = t * LG2_H;
  v = (p_l - (t - p_h)) * LG2 + t * LG2_L;
  z = u + v;
  double w = v - (z - u);
  t = z * z;
  t1 = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  r = (z * t1) / (t1 - 2.0) - (w + z * w);
  z = 1.0 - (r - z);
  j = high_word(z) + (n << 20);
  if ((j >> 20) <= 0) return std::ldexp(z, n);  // subnormal result
  return with_high_word(z, j);
}

}  // namespace

double checked_pow(double a, double b) {
  // Zero base: 0^0 = 1, every other power 0.
  if (a == 0.0) return b == 0.0 ? 1.0 : 0.0;
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;

  // Huge exponent: through the logarithm, with the overflow checks.
  if (std::fabs(b) > INT32_LIMIT) {
    if (a < 0) {
      fp_raise(FP_CODE_NEGATIVE_POWER);
      return DBL_MAX;
    }
    double t = b * std::log(a);
    if (t > POW_OVERFLOW_BOUND) {
      fp_raise(FP_CODE_OVERFLOW);
      return DBL_MAX;
    }
    if (t < POW_UNDERFLOW_BOUND) return 0.0;
    return checked_exp(t);
  }

  // Integral exponent: repeated squaring over the bits of |n|.
  int32_t n = static_cast<int32_t>(b);
  if (b == static_cast<double>(n)) {
    if (n == 0) return 1.0;
    double base = n < 0 ? 1.0 / a : a;
    uint32_t bits = n < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(n)) : static_cast<uint32_t>(n);
    double result = 1.0;
    while (true) {
      if (bits & 1u) result *= base;
      bits >>= 1;
      if (bits == 0) break;
      base *= base;
    }
    return result;
  }

  // Negative base with a non-integral exponent: a domain error.
  if (a < 0) {
    fp_raise(FP_CODE_NEGATIVE_POWER);
    return DBL_MAX;
  }
  if (std::isinf(a)) return b > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return fdlibm_pow_positive(a, b);
}
