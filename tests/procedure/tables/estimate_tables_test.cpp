// ProbabilityEstimates and TurnbullIntervals of hand-made curves: which
// stretch each row shows, with which failure and survival probability and
// which standard error. Expected rows are worked out by hand in the comments.
#include <cfloat>
#include <cmath>

#include "tests/procedure/driver_fixture.h"
#include "procedure/tables/estimate_tables.h"

namespace driver_test {
namespace {

struct Interval {
  double left, right, p, se;  // Turnbull interval, its mass, standard error of S at it
};

// One curve; F is the running sum of the masses.
struct Curve {
  std::vector<double> right, left, prob, cdf, surv, var;
  SampleEstimate c{};
  Curve(const std::vector<Interval>& iv, bool with_variances) {
    double F = 0;
    for (const Interval& k : iv) {
      F += k.p;
      left.push_back(k.left), right.push_back(k.right), prob.push_back(k.p);
      cdf.push_back(F), surv.push_back(1 - F), var.push_back(k.se * k.se);
    }
    c.m = static_cast<int32_t>(iv.size());
    c.right_ends = right.data(), c.left_ends = left.data(), c.prob = prob.data();
    c.cdf = cdf.data(), c.surv = surv.data();
    c.imp_var = with_variances ? var.data() : nullptr;
    c.converged = 1;
  }
};

constexpr double kInf = -2;  // stands for the special missing 'I' in the expected rows

struct Row {
  double left, right, fail, surv, se;
};

void expect_rows(const halvex::InspectedTable& t, const std::vector<Row>& rows, const std::string& what) {
  const char* names[5] = {"LeftBoundary", "RightBoundary", "FailProb", "SurvProb", "IMStderr"};
  ASSERT_EQ(t.rows, rows.size()) << what;
  for (int k = 0; k < 5; ++k) {
    const auto* col = t.column(names[k]);
    ASSERT_NE(col, nullptr) << what << " " << names[k];
    for (size_t r = 0; r < rows.size(); ++r) {
      const double want[5] = {rows[r].left, rows[r].right, rows[r].fail, rows[r].surv, rows[r].se};
      if (want[k] == kInf) EXPECT_TRUE(std::isnan(col->numbers[r])) << what << " row " << r << " " << names[k];
      else EXPECT_NEAR(col->numbers[r], want[k], 1e-15) << what << " row " << r << " " << names[k];
    }
  }
}

TEST(EstimateTables, RowsOfHandMadeCurves) {
  struct Case {
    const char* what;
    std::vector<Interval> curve;
    bool variances;
    std::vector<Row> probability, turnbull;
  };
  const Case cases[] = {
      // Masses .2, 0, .3, .5. ProbabilityEstimates: 0 to 2 with S = 1; from 3 (right end
      // of the first) over the zero-mass (4,5] to 6 with F .2 and the error of the
      // interval before 6; from 7 to 8 with F .5; then 9 to 'I' with S = 0.
      {"zero mass skipped",
       {{2, 3, .2, .1}, {4, 5, 0, .1}, {6, 7, .3, .2}, {8, 9, .5, 0}},
       true,
       {{0, 2, 0, 1, 0}, {3, 6, .2, .8, .1}, {7, 8, .5, .5, .2}, {9, kInf, 1, 0, 0}},
       {{2, 3, .2, .8, .1}, {4, 5, .2, .8, .1}, {6, 7, .5, .5, .2}, {8, 9, 1, 0, 0}}},
      // The first interval starts at 0: no row before it; the last is unbounded: no
      // closing row in ProbabilityEstimates, 'I' in TurnbullIntervals.
      {"starts at 0, unbounded last",
       {{0, 1, .4, .2}, {3, DBL_MAX, .6, 0}},
       true,
       {{1, 3, .4, .6, .2}},
       {{0, 1, .4, .6, .2}, {3, kInf, 1, 0, 0}}},
      // All left-censored: one interval (-inf, 5]; without imputation variances the
      // error column still shows 0.
      {"single left-censored interval", {{-DBL_MAX, 5, 1, 0}}, false, {{5, kInf, 1, 0, 0}}, {{0, 5, 1, 0, 0}}},
      // An exact time at the largest double after [100, 200], each with mass .5: as any
      // exact last time, ProbabilityEstimates runs from 200 to it with F .5 and closes
      // from it to 'I' with S = 0; TurnbullIntervals shows both its ends.
      {"exact last time at the largest double",
       {{100, 200, .5, .2}, {DBL_MAX, DBL_MAX, .5, 0}},
       true,
       {{0, 100, 0, 1, 0}, {200, DBL_MAX, .5, .5, .2}, {DBL_MAX, kInf, 1, 0, 0}},
       {{100, 200, .5, .5, .2}, {DBL_MAX, DBL_MAX, 1, 0, 0}}},
      // No positive mass after the first: the row after it ends at the left end of the
      // last interval.
      {"zero-mass tail",
       {{1, 2, 1, 0}, {3, 4, 0, 0}},
       true,
       {{0, 1, 0, 1, 0}, {2, 3, 1, 0, 0}, {4, kInf, 1, 0, 0}},
       {{1, 2, 1, 0, 0}, {3, 4, 1, 0, 0}}},
  };
  for (const Case& k : cases) {
    Step step(0);
    step.s.showti = 1;
    Curve curve(k.curve, k.variances);
    ASSERT_EQ(write_probability_estimates(&step.s, &curve.c), 0) << k.what;
    ASSERT_EQ(write_turnbull_intervals(&step.s, &curve.c), 0) << k.what;
    auto pe = step.tables("ProbabilityEstimates");
    auto ti = step.tables("TurnbullIntervals");
    ASSERT_EQ(pe.size(), 1u);
    ASSERT_EQ(ti.size(), 1u);
    expect_rows(pe[0], k.probability, std::string(k.what) + " (ProbabilityEstimates)");
    expect_rows(ti[0], k.turnbull, std::string(k.what) + " (TurnbullIntervals)");
    // Columns in their order: boundaries, FailProb before SurvProb, then the error.
    std::vector<std::string> names;
    for (const auto& col : pe[0].columns) names.push_back(col.name);
    EXPECT_EQ(names, (std::vector<std::string>{"LeftBoundary", "RightBoundary", "FailProb", "SurvProb", "IMStderr"}));
    EXPECT_EQ(step.tables("ConvergenceStatus").size(), 2u) << k.what;
  }
}

TEST(EstimateTables, CurveWithoutIntervals) {
  Step step(0);
  Curve curve({}, true);
  EXPECT_EQ(write_probability_estimates(&step.s, &curve.c), STEP_RC_ERROR);
  EXPECT_EQ(write_turnbull_intervals(&step.s, &curve.c), STEP_RC_ERROR);
  EXPECT_GE(step.s.step_rc, STEP_RC_ERROR);
  EXPECT_TRUE(halvex::output_inspect_tables().empty());
}

}  // namespace
}  // namespace driver_test
