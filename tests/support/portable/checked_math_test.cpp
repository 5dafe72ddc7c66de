// checked_exp, checked_pow, the exponent helpers and pow_with_status.
// References: the C library's exp and pow (correctly rounded or within 1 ulp
// in glibc) and values derived by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "support/math/pow_with_status.h"
#include "support/portable/checked_math.h"
#include "support/portable/float_bits.h"
#include "support/portable/fp_raise.h"
#include "hostif/missing_value.h"
#include "tests/support/fp_guard.h"

using fp_test::RaisedCodes;

namespace {
double ulps(double got, double want) {
  return std::fabs(got - want) / (std::nextafter(std::fabs(want), INFINITY) - std::fabs(want));
}
}  // namespace

TEST(FloatBits, ScaleAndSplit) {
  EXPECT_EQ(scale_by_power_of_two(0.75, 3), 6.0);
  EXPECT_EQ(scale_by_power_of_two(-0.75, -2), -0.1875);
  EXPECT_EQ(scale_by_power_of_two(0.0, 5), 0.0);
  EXPECT_EQ(scale_by_power_of_two(1.0, -1100), 0.0);  // field below 0
  EXPECT_TRUE(std::isinf(scale_by_power_of_two(1.0, 1100)));
  int e = 99;
  EXPECT_EQ(split_mantissa_exponent(12.0, &e), 0.75);  // 12 = 0.75 · 2^4
  EXPECT_EQ(e, 4);
  EXPECT_EQ(split_mantissa_exponent(-0.1875, &e), -0.75);
  EXPECT_EQ(e, -2);
  EXPECT_EQ(split_mantissa_exponent(0.0, &e), 0.0);
  EXPECT_EQ(e, 0);
}

TEST(FloatBits, ScaleIntoTheSubnormalRange) {
  // Results with an exponent field of 0 or below are subnormal: they must
  // equal the exact long-double product rounded once to double.
  struct Case {
    double x;
    int n;
  };
  const Case cases[] = {
      {1.5, -1023},  // field 0: 1.67e-308, not 1.11e-308
      {-1.25, -1023},
      {0.75, -1022},                // field -1
      {1.0, -1074},                 // the smallest subnormal
      {1.0, -1075},                 // half of it: rounds to even, 0
      {1.5, -1075},                 // three quarters: rounds up
      {0.6931471805599453, -1030},  // mantissa bits rounded away
      {std::nextafter(1.0, 2.0), -1040},
      {1.0, -1100},  // far below: 0
  };
  for (const Case& c : cases) {
    double want = static_cast<double>(std::ldexp(static_cast<long double>(c.x), c.n));
    EXPECT_EQ(std::bit_cast<uint64_t>(scale_by_power_of_two(c.x, c.n)), std::bit_cast<uint64_t>(want))
        << c.x << " " << c.n;
  }
}

TEST(CheckedExp, OverflowExactlyWhereTheResultOverflows) {
  // Every double from just below ln(DBL_MAX) past the old bound
  // 709.78271289339: a finite true value is returned without a signal, one
  // above DBL_MAX raises the overflow once and gives infinity.
  RaisedCodes guard;
  const double top = std::nextafter(709.78271289339, INFINITY);
  int finite = 0, overflowing = 0;
  for (double x = 709.7827128933835; x <= top; x = std::nextafter(x, INFINITY)) {
    guard.clear();
    long double want = std::exp(static_cast<long double>(x));
    double got = checked_exp(x);
    if (want <= static_cast<long double>(DBL_MAX)) {
      ++finite;
      EXPECT_TRUE(guard.raised().empty()) << x;
      EXPECT_LE(std::fabs((got - want) / want), 709.8 * 2.5e-16 + 4.5e-16) << x;
    } else {
      ++overflowing;
      EXPECT_TRUE(std::isinf(got)) << x;
      ASSERT_EQ(guard.raised().size(), 1u) << x;
      EXPECT_EQ(guard.raised()[0], FP_CODE_OVERFLOW);
    }
  }
  EXPECT_GT(finite, 0);
  EXPECT_GT(overflowing, 50);
  guard.clear();
  EXPECT_EQ(checked_exp(709.782712893384), 1.7976931348622732e308);
  EXPECT_TRUE(guard.raised().empty());
}

TEST(CheckedExp, EdgeCases) {
  RaisedCodes guard;
  EXPECT_TRUE(std::isfinite(checked_exp(709.78)));
  EXPECT_TRUE(guard.raised().empty());
  EXPECT_TRUE(std::isinf(checked_exp(709.8)));
  ASSERT_EQ(guard.raised().size(), 1u);
  EXPECT_EQ(guard.raised()[0], FP_CODE_OVERFLOW);
  EXPECT_EQ(checked_exp(-708.4), 0.0);
  EXPECT_EQ(checked_exp(1e-21), 1.0);
  EXPECT_EQ(checked_exp(0.0), 1.0);
  EXPECT_TRUE(is_host_missing(checked_exp(ordinary_missing())));
}

TEST(CheckedExp, AccuracyAgainstLibrary) {
  // The reduction r = x - n ln 2 uses one constant, so its rounding grows
  // with |n|. Measured: at most 2 ulp for |x| < 1; relative error below
  // |x| · 2.5e-16 + 4.5e-16 over [-708, 709.7] (about 800 ulp at the ends).
  double worst_unit = 0;
  for (double x = -1.0; x < 1.0; x += 0.001237) worst_unit = std::max(worst_unit, ulps(checked_exp(x), std::exp(x)));
  EXPECT_LE(worst_unit, 2.0);
  for (double x = -708.0; x < 709.7; x += 0.03791) {
    long double want = std::exp(static_cast<long double>(x));
    double rel = static_cast<double>(std::fabs((checked_exp(x) - want) / want));
    EXPECT_LE(rel, std::fabs(x) * 2.5e-16 + 4.5e-16) << x;
  }
}

TEST(CheckedPow, EdgeCases) {
  RaisedCodes guard;
  EXPECT_EQ(checked_pow(-8, 1.0 / 3), DBL_MAX);
  ASSERT_EQ(guard.raised().size(), 1u);
  EXPECT_EQ(guard.raised()[0], FP_CODE_NEGATIVE_POWER);
  guard.clear();
  EXPECT_EQ(checked_pow(-2, 3), -8.0);
  EXPECT_EQ(checked_pow(2, -2), 0.25);
  EXPECT_EQ(checked_pow(0, -1), 0.0);
  EXPECT_EQ(checked_pow(0, 0), 1.0);
  EXPECT_EQ(checked_pow(5, 0), 1.0);
  EXPECT_EQ(checked_pow(0.5, 3e9), 0.0);
  EXPECT_TRUE(guard.raised().empty());
  EXPECT_EQ(checked_pow(2, 3e9), DBL_MAX);
  ASSERT_EQ(guard.raised().size(), 1u);
  EXPECT_EQ(guard.raised()[0], FP_CODE_OVERFLOW);
  guard.clear();
  EXPECT_EQ(checked_pow(-2, 3e9), DBL_MAX);  // huge exponent, negative base
  EXPECT_EQ(guard.raised().back(), FP_CODE_NEGATIVE_POWER);
  // The general case overflows quietly to infinity (hardware flag only).
  guard.clear();
  EXPECT_TRUE(std::isinf(checked_pow(1e300, 2.5)));
  EXPECT_EQ(checked_pow(1e-300, 2.5), 0.0);
  EXPECT_TRUE(guard.raised().empty());
  EXPECT_TRUE(is_host_missing(checked_pow(ordinary_missing(), 2.5)));
  EXPECT_TRUE(is_host_missing(checked_pow(2.0, ordinary_missing())));
}

TEST(CheckedPow, GeneralCaseMatchesLibraryToOneUlp) {
  // fdlibm's pow is "nearly rounded": below 1 ulp against glibc's pow.
  const double bases[] = {1e-310, 1e-200, 0.001, 0.3, 0.999999, 1.0000001, 1.5, 2.0, 7.25, 1e10, 1e250};
  const double exps[] = {-3.7, -1.5, -0.5, 0.1, 0.5, 1.0 / 3, 2.5, 7.77, 33.3};
  for (double a : bases)
    for (double b : exps) {
      double want = std::pow(a, b);
      if (!std::isfinite(want) || want < DBL_MIN) continue;
      EXPECT_LE(ulps(checked_pow(a, b), want), 1.0) << a << "^" << b;
    }
  // Integral exponents by repeated squaring: exact where the power is exact.
  EXPECT_EQ(checked_pow(3, 20), 3486784401.0);
  EXPECT_EQ(checked_pow(-1.5, 5), -7.59375);
  EXPECT_EQ(checked_pow(2, -1074), std::ldexp(1.0, -1074));
}

TEST(PowWithStatus, TableOfCases) {
  struct Case {
    double a, b, want;
    int status;
    const char* why;
  };
  const double M = ordinary_missing();
  const Case cases[] = {
      {-8, 1.0 / 3, M, POW_NEGATIVE_BASE, "negative base, fractional exponent"},
      {-2, 3, -8, POW_OK, "odd integer keeps the sign"},
      {-2, 4, 16, POW_OK, "even integer"},
      {0, 0, M, POW_ZERO_BASE, "0^0"},
      {0, -1, M, POW_ZERO_BASE, "0 to a negative power"},
      {0, 2, 0, POW_OK, "0^2"},
      {10, 400, M, POW_OVERFLOW, "10^400 overflows"},
      {10, -400, 0, POW_OK, "10^-400 underflows to 0"},
      {-1, 7, -1, POW_OK, "(-1)^odd"},
      {1, 1e300, 1, POW_OK, "1^huge"},
      {2, 1e200, M, POW_OVERFLOW, "huge exponent, base above 1"},
      {0.5, 1e200, 0, POW_OK, "huge exponent, base below 1"},
      {2, 0.5, std::sqrt(2.0), POW_OK, "square root"},
      {2, -3, 0.125, POW_OK, "negative integer exponent"},
      {7.5, 1, 7.5, POW_OK, "b = 1"},
      {7.5, 0, 1, POW_OK, "b = 0"},
  };
  RaisedCodes guard;
  for (const Case& c : cases) {
    int status = -1;
    double got = pow_with_status(c.a, c.b, &status);
    EXPECT_EQ(status, c.status) << c.why;
    if (std::isnan(c.want)) EXPECT_EQ(std::bit_cast<uint64_t>(got), ORDINARY_MISSING_BITS) << c.why;
    else EXPECT_DOUBLE_EQ(got, c.want) << c.why;
  }
  EXPECT_TRUE(guard.raised().empty());
}

TEST(CheckedArcsine, InvalidArgumentRaisesOverflowAndGivesMissing) {
  RaisedCodes guard;
  EXPECT_DOUBLE_EQ(checked_arcsine(0.5), std::asin(0.5));
  EXPECT_DOUBLE_EQ(checked_arcsine(-1.0), -M_PI / 2);
  EXPECT_TRUE(guard.raised().empty());
  for (double bad : {1.0000001, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    guard.clear();
    EXPECT_EQ(std::bit_cast<uint64_t>(checked_arcsine(bad)), ORDINARY_MISSING_BITS);
    ASSERT_EQ(guard.raised().size(), 1u);
    EXPECT_EQ(guard.raised()[0], FP_CODE_OVERFLOW);
  }
}
