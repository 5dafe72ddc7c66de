// Quartiles of hand-made curves: the point estimate read off F (ties at the
// mid-point of two right ends), and the limits found by walking the
// intervals with the transform's membership test. Every expected value is
// worked out by hand in the comments, with LINEAR and z = 1 so that an
// interval admits S0 exactly when |S - S0| <= se.
#include <cfloat>
#include <cmath>

#include "tests/procedure/driver_fixture.h"
#include "procedure/tables/estimate_tables.h"

namespace driver_test {
namespace {

struct Interval {
  double right, F, se;  // right end, cumulative failure probability, standard error of S
  double left = NAN;    // left end when given (else one below the right end)
};

// A curve of one stratum and group: left ends one below the right ends.
struct Curve {
  std::vector<double> right, left, cdf, surv, var;
  SampleEstimate c{};
  explicit Curve(const std::vector<Interval>& iv) {
    for (const Interval& k : iv) {
      right.push_back(k.right);
      left.push_back(!std::isnan(k.left) ? k.left : k.right >= DBL_MAX ? 0 : k.right - 1);
      cdf.push_back(k.F);
      surv.push_back(1 - k.F);
      var.push_back(k.se * k.se);
    }
    c.m = static_cast<int32_t>(iv.size());
    c.right_ends = right.data(), c.left_ends = left.data();
    c.cdf = cdf.data(), c.surv = surv.data(), c.imp_var = var.data();
  }
};

constexpr double kMissing = -1;  // stands for '.' in the expected rows

struct Row {
  double estimate, lower, upper;  // in the order 75, 50, 25
};

void expect_quartiles(const halvex::InspectedTable& t, const Row (&rows)[3], const char* what) {
  const auto* est = t.column("Estimate");
  const auto* lo = t.column("LowerLimit");
  const auto* hi = t.column("UpperLimit");
  ASSERT_TRUE(est && lo && hi) << what;
  ASSERT_EQ(est->numbers.size(), 3u) << what;
  EXPECT_EQ(t.column("Percent")->numbers, (std::vector<double>{75, 50, 25})) << what;
  auto same = [](double got, double want) { return want == kMissing ? std::isnan(got) : got == want; };
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(same(est->numbers[k], rows[k].estimate)) << what << " row " << k << " estimate " << est->numbers[k];
    EXPECT_TRUE(same(lo->numbers[k], rows[k].lower)) << what << " row " << k << " lower " << lo->numbers[k];
    EXPECT_TRUE(same(hi->numbers[k], rows[k].upper)) << what << " row " << k << " upper " << hi->numbers[k];
  }
}

TEST(Quartiles, WalkOfHandMadeCurves) {
  struct Case {
    const char* what;
    std::vector<Interval> curve;
    Row rows[3];
  };
  const Case cases[] = {
      // p = .75 (S0 .25): F first above .75 at r=10. Only S=.20 (se .1) admits: lower 10; the
      //   last interval has se 0, so nothing closes the run: upper '.'.
      // p = .50 (S0 .50): tie at F(2) = .5 with a finite next right end: (6 + 8) / 2 = 7.
      //   S=.50 admits (lower 6); r=8 has se 0 and is passed over; S=.20 does not admit:
      //   upper 10 (8 had the zero-variance interval taken part).
      // p = .25 (S0 .75): F first above .25 at r=4. S=.90 (se .05) does not admit, S=.70
      //   (se .1) does: lower 4; S=.50 does not: upper 6.
      {"zero variance and ties",
       {{2, .10, .05}, {4, .30, .10}, {6, .50, .10}, {8, .60, 0}, {10, .80, .10}, {DBL_MAX, 1, 0}},
       {{10, 10, kMissing}, {7, 6, 10}, {4, 4, 6}}},
      // p = .75: F first above at the last interval (r=7). Only S=0 with se .3 admits S0 .25:
      //   the first admitting interval is the last one: lower 7, upper '.'.
      // p = .50: estimate 7; S=.55 admits (lower 5), S=0 does not (|0-.5| > .3): upper 7.
      // p = .25: tie at F(1) = .25: (3 + 5) / 2 = 4. S=.80 admits (lower 1), S=.75 admits
      //   too: upper moves to the right end after it, 5; S=.55 does not, the run is closed.
      {"first admitting interval is the last",
       {{1, .20, .10}, {3, .25, .10}, {5, .45, .10}, {7, 1, .30}},
       {{7, 7, kMissing}, {7, 5, 7}, {4, 1, 5}}},
      // p = .50: estimate 3 (F .7). S=.55 admits (lower 2), S=.30 does not (upper 3), S=.20
      //   with se .5 admits again: upper moves on to the right end after it, 9.
      // p = .75: F first above at r=4 (F .8) -> 4. S=.3 admits .25 (lower 3), S=.2 admits
      //   too (upper 9), the last has se 0.  p = .25: F first above at r=2 -> 2; none of
      //   S = .9, .55, .3 (se .1) or .2 (se .5) admits .75: no limits.
      {"a later admitting interval moves the upper limit on",
       {{1, .10, .10}, {2, .45, .10}, {3, .70, .10}, {4, .80, .50}, {9, 1, 0}},
       {{4, 3, 9}, {3, 2, 9}, {2, kMissing, kMissing}}},
      // p = .50 and .25: tie or reach at F(0) = .5, but the next right end is infinite: 5.
      // p = .75: reached only at the unbounded last interval: '.'. No variances: no limits.
      {"infinite right ends",
       {{5, .50, 0}, {DBL_MAX, 1, 0}},
       {{kMissing, kMissing, kMissing}, {5, kMissing, kMissing}, {5, kMissing, kMissing}}},
      // An exact time at 300 after [199, 200] with F .5: p = .75 reads 300, p = .50 is the
      //   tie (200 + 300) / 2 = 250, p = .25 reads 200. No variances: no limits.
      {"exact last time",
       {{200, .50, 0}, {300, 1, 0, 300}},
       {{300, kMissing, kMissing}, {250, kMissing, kMissing}, {200, kMissing, kMissing}}},
      // The same with the exact time at the largest double: a time, not an open end.
      //   p = .75 reads DBL_MAX; p = .50 is (200 + DBL_MAX) / 2, which is DBL_MAX / 2 in
      //   doubles (100 is far below its last digit) and must not overflow to infinity.
      {"exact last time at the largest double",
       {{200, .50, 0}, {DBL_MAX, 1, 0, DBL_MAX}},
       {{DBL_MAX, kMissing, kMissing}, {DBL_MAX / 2, kMissing, kMissing}, {200, kMissing, kMissing}}},
      // F never reaches .5 or .75: those estimates stay '.'; S=.7 (se .1) admits .75 only.
      {"F stays below p",
       {{3, .30, .10}},
       {{kMissing, kMissing, kMissing}, {kMissing, kMissing, kMissing}, {3, 3, kMissing}}},
  };
  for (const Case& k : cases) {
    Step step(0);
    step.s.conftype = CONFTYPE_LINEAR;
    std::memcpy(step.s.conftype_name, "LINEAR  ", 8);
    step.s.z_alphaqt = 1;
    Curve curve(k.curve);
    EXPECT_EQ(write_quartiles(&step.s, &curve.c), 0) << k.what;
    auto q = step.tables("Quartiles");
    ASSERT_EQ(q.size(), 1u) << k.what;
    expect_quartiles(q[0], k.rows, k.what);
    EXPECT_EQ(q[0].column("Transform")->texts[0], "LINEAR") << k.what;
  }
}

// The quartile limits use ALPHAQT and its own z, not ALPHA: with ALPHAQT =
// 0.10 the labels read 90, and z = 1.6449 decides the walk. S = .58 with
// se .05: |.58 - .5| = .08 <= 1.6449 x .05 = .0822 admits (it would not
// with z = 1.5); S = .40 does not (.10).
TEST(Quartiles, UseAlphaqtAndItsQuantile) {
  Step step(0);
  step.s.conftype = CONFTYPE_LINEAR;
  std::memcpy(step.s.conftype_name, "LINEAR  ", 8);
  step.s.alphaqt = 0.10;
  step.s.z_alphaqt = normal_quantile(0.95);
  step.s.z_alpha = 1.5;
  Curve curve({{2, .42, .05}, {4, .60, .05}, {6, 1, 0}});
  EXPECT_EQ(write_quartiles(&step.s, &curve.c), 0);
  auto q = step.tables("Quartiles");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].column("LowerLimit")->label, "Lower 90% Confidence Limit");
  EXPECT_EQ(q[0].column("UpperLimit")->label, "Upper 90% Confidence Limit");
  EXPECT_EQ(q[0].column("LowerLimit")->numbers[1], 2);
  EXPECT_EQ(q[0].column("UpperLimit")->numbers[1], 4);
}

// No intervals: nothing is written and the step code is raised to 112.
TEST(Quartiles, CurveWithoutIntervals) {
  Step step(0);
  Curve curve({});
  EXPECT_EQ(write_quartiles(&step.s, &curve.c), STEP_RC_ERROR);
  EXPECT_GE(step.s.step_rc, STEP_RC_ERROR);
  EXPECT_TRUE(step.tables("Quartiles").empty());
}

}  // namespace
}  // namespace driver_test
