// Probability functions against independent values: published tables
// (Abramowitz and Stegun, ch. 26), closed forms evaluated in long double
// with the C library's erfcl/expl/lgammal (80-bit), and values by hand.
// The accuracy each range reaches was measured and is held here.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/math/probability.h"
#include "hostif/missing_value.h"

namespace {

long double ref_normal_cdf(long double x) { return 0.5L * std::erfc(-x / std::sqrt(2.0L)); }

// z with Φ(z) = p, by Newton's method on the long double Φ.
long double ref_normal_quantile(long double p, long double start) {
  long double z = start;
  for (int i = 0; i < 60; ++i) {
    long double f = ref_normal_cdf(z) - p;
    long double dens = std::exp(-0.5L * z * z) / std::sqrt(2.0L * 3.14159265358979323846264L);
    long double step = f / dens;
    z -= step;
    if (std::fabs(step) <= 1e-19L * std::max(1.0L, std::fabs(z))) break;
  }
  return z;
}

// Chi-square upper tail by its closed forms (A&S 26.4.4, 26.4.5):
// even df: e^(-x/2) Σ_(k<df/2) (x/2)^k/k!; odd df: erfc(√(x/2)) plus
// e^(-x/2) Σ_(k=1..(df-1)/2) (x/2)^(k-1/2)/Γ(k+1/2). Sums in long double.
long double ref_chisq_upper(long double x, int df) {
  long double h = x / 2;
  long double sum = 0;
  if (df % 2 == 0) {
    for (int k = 0; k < df / 2; ++k) sum += std::exp(k * std::log(h) - h - std::lgamma(k + 1.0L));
    return sum;
  }
  sum = std::erfc(std::sqrt(h));
  for (int k = 1; k <= (df - 1) / 2; ++k) sum += std::exp((k - 0.5L) * std::log(h) - h - std::lgamma(k + 0.5L));
  return sum;
}

// Lower regularized gamma by its series e^-x x^s Σ x^k / Γ(s + k + 1).
long double ref_gamma_lower(long double x, long double s) {
  long double term = std::exp(s * std::log(x) - x - std::lgamma(s + 1));
  long double sum = term;
  for (int k = 1; k < 100000 && term > 1e-22L * sum; ++k) {
    term *= x / (s + k);
    sum += term;
  }
  return sum;
}

double rel(double got, long double want) {
  return static_cast<double>(std::fabs((static_cast<long double>(got) - want) / want));
}

}  // namespace

TEST(NormalCdf, PublishedValues) {
  // Abramowitz and Stegun table 26.1 and 26.2 (to the digits printed).
  struct Case {
    double x, want, tol;
  };
  const Case cases[] = {
      {0.0, 0.5, 0},
      {1.0, 0.841344746068542948585, 1e-16},
      {1.96, 0.975002104851779893, 1e-16},
      {-1.0, 0.158655253931457051415, 1e-16},
      {-3.0, 1.34989803163009452665e-3, 1e-18},
      {-5.0, 2.86651571879193911674e-7, 1e-21},
      {-10.0, 7.61985302416052606597e-24, 1e-37},
  };
  // e^(-y²) with y = x/√2 rounded carries about 2y² ulp.
  for (const Case& c : cases)
    EXPECT_NEAR(normal_cdf(c.x), c.want, c.tol * 4 + c.want * 1.3e-16 * (2 + c.x * c.x)) << c.x;
  EXPECT_EQ(normal_cdf(1500), 1.0);
  EXPECT_EQ(normal_cdf(-1500), 0.0);
  EXPECT_TRUE(is_host_missing(normal_cdf(ordinary_missing())));
}

TEST(NormalCdf, RelativeAccuracyOverTheWholeRange) {
  // The factor e^(-y²), y = x/√2 rounded, carries about x² ulp. Measured:
  // relative error below 2.5e-16 · (2 + x²), that is 7e-15 at x = -5 and
  // 3.5e-13 at x = -37.5, where Φ is about 5e-308.
  for (double x = -37.5; x <= 8.0; x += 0.01373)
    EXPECT_LE(rel(normal_cdf(x), ref_normal_cdf(x)), 2.5e-16 * (2 + x * x)) << x;
}

TEST(NormalCdf, SubnormalLowerTail) {
  // Below x = -37.5 the halved erfc leaves the normal range: Φ(-37.52) is
  // about 1.6e-308 and Φ(-37.6) about 5e-309. They must be the correctly
  // scaled subnormals, not 0 or a value missing its leading bit. The
  // subnormal quantum (4.9e-324) adds at most 1e-15 relative here.
  for (double x : {-37.52, -37.53, -37.55, -37.58, -37.6, -37.63}) {
    long double want = ref_normal_cdf(x);
    ASSERT_LT(want, static_cast<long double>(DBL_MIN)) << x;
    EXPECT_LE(rel(normal_cdf(x), want), 2.5e-16 * (2 + x * x) + 1e-15) << x;
  }
}

TEST(NormalQuantile, EdgeCases) {
  EXPECT_NEAR(normal_quantile(0.975), 1.959963985, 5e-10);
  EXPECT_NEAR(normal_quantile(0.025), -1.959963985, 5e-10);
  EXPECT_EQ(normal_quantile(0.5), 0.0);
  EXPECT_EQ(normal_quantile(0.0), -37.64030867301702);
  EXPECT_EQ(normal_quantile(1.0), 7.941345326170997);
  double z = normal_quantile(1e-20);  // the Newton branch
  EXPECT_LT(z, -9.0);
  EXPECT_NEAR(z, -9.262340089798408, 1e-12);  // A&S 26.2.23 range, by long double inversion
  EXPECT_TRUE(is_host_missing(normal_quantile(ordinary_missing())));
  EXPECT_TRUE(is_host_missing(normal_quantile(-0.1)));
  EXPECT_TRUE(is_host_missing(normal_quantile(1.5)));
}

TEST(NormalQuantile, AccuracyAgainstLongDoubleInversion) {
  // Measured: absolute error below 1e-15 for 0.01 < p < 0.99; relative
  // error below 1e-14 in both tails, Newton branch included.
  double worst_centre = 0, worst_tail = 0;
  auto check = [&](double p) {
    double z = normal_quantile(p);
    long double want = ref_normal_quantile(p, z);
    if (p > 0.01 && p < 0.99) worst_centre = std::max(worst_centre, static_cast<double>(std::fabs(z - want)));
    else worst_tail = std::max(worst_tail, rel(z, want));
  };
  for (double p = 0.0005; p < 1.0; p += 0.000731) check(p);
  for (double e = -300; e <= -2.1; e += 0.37) check(std::pow(10.0, e));
  for (double e = -16; e <= -2.1; e += 0.37) check(1.0 - std::pow(10.0, e));
  EXPECT_LE(worst_centre, 1e-15);
  EXPECT_LE(worst_tail, 1e-14);
}

TEST(NormalLogTails, AgreeWithLongDoubleLogs) {
  for (double x : {-40.0, -12.0, -5.0, -4.9, -1.0, 0.0, 0.3, 2.0, 5.0, 9.0, 30.0}) {
    double lo, up, ld;
    ASSERT_EQ(normal_log_tails(x, &lo, &up, &ld), 0) << x;
    long double want_lo = std::log(ref_normal_cdf(x));
    long double want_up = std::log(ref_normal_cdf(-x));
    EXPECT_NEAR(lo, static_cast<double>(want_lo), 1e-13 * std::max(1.0L, std::fabs(want_lo))) << x;
    EXPECT_NEAR(up, static_cast<double>(want_up), 1e-13 * std::max(1.0L, std::fabs(want_up))) << x;
    EXPECT_NEAR(ld, -0.5 * x * x - 0.9189385332046728, 1e-13 * (1 + x * x));
  }
}

TEST(NormalMillsRatio, ContinuedFractionAndDirectForm) {
  for (double x : {-3.0, 0.0, 2.0, 4.99, 5.0, 7.0, 20.0, 1e3}) {
    double r = 0;
    ASSERT_EQ(normal_mills_ratio(x, &r), 0) << x;
    long double lx = x;
    // (1 - Φ(x))/φ(x), or far out its asymptotic series 1/x - 1/x³ + 3/x⁵ - 15/x⁷.
    long double want =
        x < 100 ? ref_normal_cdf(-lx) / (std::exp(-0.5L * lx * lx) / std::sqrt(2 * 3.14159265358979323846264L))
                : (1 - 1 / (lx * lx) + 3 / std::pow(lx, 4) - 15 / std::pow(lx, 6)) / lx;
    EXPECT_LE(rel(r, want), 1e-14) << x;
  }
}

TEST(ChisqUpperProb, PublishedAndEdgeValues) {
  EXPECT_NEAR(chisq_upper_prob(3.841458820694124, 1), 0.05, 1e-9);
  EXPECT_NEAR(chisq_upper_prob(5.991464547107979, 2), 0.05, 1e-12);  // e^(-x/2) = 0.05
  EXPECT_NEAR(chisq_upper_prob(6.634896601021214, 1), 0.01, 1e-9);   // A&S 26.4 percentage point
  EXPECT_EQ(std::bit_cast<uint64_t>(chisq_upper_prob(-1.0, 3)), ORDINARY_MISSING_BITS);
  EXPECT_EQ(std::bit_cast<uint64_t>(chisq_upper_prob(1.0, -2)), ORDINARY_MISSING_BITS);
  EXPECT_TRUE(is_host_missing(chisq_upper_prob(ordinary_missing(), 3)));
  EXPECT_EQ(chisq_upper_prob(2.0, 0), 0.0);  // df 0: all the mass at 0
  EXPECT_EQ(chisq_upper_prob(0.0, 4), 1.0);
}

TEST(ChisqUpperProb, RelativeAccuracyAgainstClosedForms) {
  // Measured worst relative errors are held at 1e-12 wherever Q > 1e-300.
  double worst = 0;
  for (int df : {1, 2, 3, 4, 5, 7, 10, 15, 19, 20, 25, 50, 99, 100, 200}) {
    for (double x = 0.001; x < 1500; x *= 1.23) {
      long double want = ref_chisq_upper(x, df);
      if (want < 1e-300L) continue;
      double got = chisq_upper_prob(x, df);
      worst = std::max(worst, rel(got, want));
      EXPECT_LE(rel(got, want), 1e-12) << "x=" << x << " df=" << df;
    }
  }
  RecordProperty("worst_relative_error", std::to_string(worst));
}

TEST(IncompleteGamma, LowerProbabilityAndDensityForGeneralShapes) {
  for (double s : {0.1, 0.5, 0.9, 1.0, 2.7, 9.5, 10.0, 33.3, 250.0}) {
    for (double x : {1e-3, 0.3, 1.0, 2.5, 8.0, 30.0, 240.0, 300.0}) {
      if (x > s && x > 1) continue;  // lower side: P is the computed value
      double P, Q, d;
      ASSERT_EQ(incomplete_gamma(x, s, &P, &Q, &d), 0);
      long double want = ref_gamma_lower(x, s);
      if (want < 1e-300L) continue;  // below the doubles' normal range
      EXPECT_LE(rel(P, want), 2e-13) << "s=" << s << " x=" << x;
      EXPECT_DOUBLE_EQ(P + Q, 1.0);
      long double want_d = std::exp((s - 1) * std::log((long double)x) - x - std::lgamma((long double)s));
      if (want_d > 1e-290L) {
        EXPECT_LE(rel(d, want_d), 1e-12) << "s=" << s << " x=" << x;
      }
    }
  }
}

TEST(IncompleteGamma, SpecialArgumentsAndFailures) {
  double P, Q, d;
  EXPECT_EQ(incomplete_gamma(1.0, -1.0, &P, &Q, &d), 1);
  EXPECT_EQ(P, -2.0);
  EXPECT_EQ(Q, -2.0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(incomplete_gamma(-1.0, 2.0, &P, &Q, &d), 1);
  EXPECT_EQ(incomplete_gamma(ordinary_missing(), 2.0, &P, &Q, &d), 1);
  EXPECT_EQ(incomplete_gamma(3.0, 0.0, &P, &Q, &d), 0);
  EXPECT_EQ(P, 1.0);
  EXPECT_EQ(Q, 0.0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(incomplete_gamma(0.0, 1.0, &P, &Q, &d), 0);
  EXPECT_EQ(P, 0.0);
  EXPECT_EQ(Q, 1.0);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(incomplete_gamma(0.0, 2.0, &P, &Q, &d), 0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(incomplete_gamma(INFINITY, 2.0, &P, &Q, &d), 0);
  EXPECT_EQ(P, 1.0);
  // Exponential distribution: Q(1, x) = e^-x exactly in form.
  EXPECT_NEAR(incomplete_gamma(3.0, 1.0, &P, &Q, &d), 0, 0);
  EXPECT_LE(rel(Q, std::exp(-3.0L)), 1e-15);
}

TEST(IncompleteGamma, HugeShapes) {
  // Near the mean the Wilson-Hilferty form is within its own accuracy of
  // the normal approximation with skewness correction; away from it the
  // probabilities are 0 and 1 within the doubles.
  double P, Q, d;
  const double g = 4e9;
  ASSERT_EQ(incomplete_gamma(g, g, &P, &Q, &d), 0);
  // Median of Gamma(g) is about g - 1/3: P(g) ≈ 1/2 + (1/3)·density.
  EXPECT_NEAR(P, 0.5 + (1.0 / 3) / std::sqrt(2 * M_PI * g), 1e-9);
  EXPECT_NEAR(d, 1 / std::sqrt(2 * M_PI * g), 1e-12);
  ASSERT_EQ(incomplete_gamma(g + 3 * std::sqrt(g), g, &P, &Q, &d), 0);
  EXPECT_NEAR(Q, 0.0013498980316301, 2e-4);                // 3 sd above the mean, skewed
  ASSERT_EQ(incomplete_gamma(0.9 * g, g, &P, &Q, &d), 0);  // lower continued fraction
  EXPECT_EQ(P, 0.0);
  EXPECT_EQ(Q, 1.0);
  ASSERT_EQ(incomplete_gamma(1.1 * g, g, &P, &Q, &d), 0);  // upper continued fraction
  EXPECT_EQ(Q, 0.0);
}

TEST(LogGamma, AgainstLongDoubleLgamma) {
  EXPECT_NEAR(log_gamma(0.5), std::log(std::sqrt(M_PI)), 1e-15);
  EXPECT_EQ(log_gamma(1.0), 0.0);
  EXPECT_EQ(log_gamma(2.0), 0.0);
  EXPECT_EQ(log_gamma(0.0), -99.0);
  EXPECT_EQ(log_gamma(-3.5), -99.0);
  EXPECT_TRUE(is_host_missing(log_gamma(ordinary_missing())));
  // Measured: absolute error below 4e-16 on (0, 15), relative below 1e-15 beyond.
  for (double x = 1e-6; x < 1e6; x *= 1.0137) {
    long double want = std::lgamma(static_cast<long double>(x));
    double got = log_gamma(x);
    if (x < 15) EXPECT_NEAR(got, static_cast<double>(want), 4e-16 * std::max(1.0L, std::fabs(want))) << x;
    else EXPECT_LE(rel(got, want), 1e-15) << x;
  }
}

TEST(Log1pSmall, AgainstLibraryLog1p) {
  for (double x = -0.5; x < 0.5; x += 0.000917)
    // Measured: 1 ulp relative in the series range (|x| <= 1/32); beyond it
    // ln(1 + x) is taken after rounding 1 + x, within 1.2e-16 absolute.
    EXPECT_NEAR(log1p_small(x), static_cast<double>(std::log1p(static_cast<long double>(x))),
                std::fabs(x) <= 0.03125 ? 2.3e-16 * std::fabs(std::log1p(x)) : 1.2e-16)
        << x;
  EXPECT_EQ(log1p_small(0.0), 0.0);
}

TEST(UniformMcg, MatchesTheModularProduct) {
  int32_t seed = 1;
  EXPECT_DOUBLE_EQ(uniform_mcg_next(&seed), 397204094.0 / 2147483647.0);
  EXPECT_EQ(seed, 397204094);
  // A stretch of the sequence against (seed · a) mod m in 128-bit arithmetic.
  int64_t s = 2147483646;
  seed = 2147483646;
  for (int i = 0; i < 10000; ++i) {
    s = static_cast<int64_t>((static_cast<__int128>(s) * 397204094) % 2147483647);
    double u = uniform_mcg_next(&seed);
    ASSERT_EQ(seed, s);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
  seed = -5;  // outside the residues: brought in, no overflow
  uniform_mcg_next(&seed);
  EXPECT_GE(seed, 0);
}
