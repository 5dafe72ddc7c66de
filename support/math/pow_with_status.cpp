// a^b with a status code, and the arcsine that reports an invalid argument.
#include "support/math/pow_with_status.h"

#include <cmath>

#include "support/portable/checked_math.h"
#include "support/portable/fp_raise.h"
#include "hostif/missing_value.h"

namespace {
constexpr double INT32_LIMIT = 2147483647.0;
constexpr double HUGE_EXPONENT = 1.3407807929943e154;  // about 2^512
constexpr double LOG_SLACK = 1.0000000000000007;       // widens b ln|a| by a few ulp
constexpr double POW_OVERFLOW_BOUND = 709.782712893384;
constexpr double POW_UNDERFLOW_BOUND = -708.3964185;
constexpr double SQUARING_BOUND = 72.0873067782343;  // 104 ln 2: squaring stays exact enough

double failed(int* status, int code) {
  *status = code;
  return ordinary_missing();
}
}  // namespace

double pow_with_status(double a, double b, int* status) {
  *status = POW_OK;
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;
  if (a == 0.0) return b > 0 ? 0.0 : failed(status, POW_ZERO_BASE);
  if (b == 1.0) return a;
  if (b == 0.0) return 1.0;

  double abs_a = std::fabs(a);
  double abs_b = std::fabs(b);
  bool is_integer = abs_b < INT32_LIMIT && abs_b == std::trunc(abs_b);
  bool is_odd = is_integer && std::fmod(abs_b, 2.0) == 1.0;
  if (a < 0 && !is_integer) return failed(status, POW_NEGATIVE_BASE);
  double sign = (a < 0 && is_odd) ? -1.0 : 1.0;
  if (abs_a == 1.0) return sign;

  if (abs_b >= HUGE_EXPONENT) {
    if ((abs_a > 1.0) == (b > 0)) return failed(status, POW_OVERFLOW);
    return 0.0;
  }
  double f = LOG_SLACK * b * std::log(abs_a);
  if (f >= POW_OVERFLOW_BOUND) return failed(status, POW_OVERFLOW);
  if (f <= POW_UNDERFLOW_BOUND) return 0.0;
  double result;
  if (is_integer && std::fabs(f) < SQUARING_BOUND) {
    // Repeated squaring of |a| over the bits of |b|.
    auto bits = static_cast<unsigned long>(abs_b);
    double base = abs_a;
    result = 1.0;
    while (true) {
      if (bits & 1ul) result *= base;
      bits >>= 1;
      if (bits == 0) break;
      base *= base;
    }
    if (b < 0) result = 1.0 / result;
  } else {
    result = checked_pow(abs_a, b);
  }
  return sign * result;
}

double raise_overflow_missing() {
  volatile double big = 1.3407807929943e154;
  volatile double product = big * 0.1 * big * big;  // overflows: sets the flag
  (void)product;
  // The overflow flag alone would go unseen with exceptions masked: signal it.
  fp_raise(FP_CODE_OVERFLOW);
  return ordinary_missing();
}

double checked_arcsine(double x) {
  if (x >= -1.0 && x <= 1.0) return std::asin(x);
  return raise_overflow_missing();
}
