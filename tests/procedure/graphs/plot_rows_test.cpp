// The y transforms and the plot rows of hand-made curves. Expected rows are
// worked out by hand from the curve's intervals and probabilities.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include "textbook_limits.h"
#include "public/npmle_api.h"
#include "procedure/graphs/plot_transforms.h"
#include "procedure/graphs/survival_plot_rows.h"
#include "procedure/proc_state.h"
#include "hostif/missing_value.h"

namespace {

const double M = NAN;  // a missing cell in the tables below
constexpr double kZ = 1.959963984540054;

bool is_missing(double x) { return is_host_missing(x); }

// A curve of hand-written intervals.
struct HandCurve {
  std::vector<double> left, right, prob, var;
  SampleEstimate estimate() {
    SampleEstimate e{};
    e.m = static_cast<int32_t>(prob.size());
    e.left_ends = left.data();
    e.right_ends = right.data();
    e.prob = prob.data();
    e.imp_var = var.empty() ? nullptr : var.data();
    return e;
  }
};

std::vector<PhantomRow> rows_of(HandCurve c, int kind, int32_t conftype = CONFTYPE_LINEAR) {
  SampleEstimate e = c.estimate();
  std::vector<PhantomRow> rows;
  int32_t segment = 0;
  survival_curve_rows(e, {kind, conftype, kZ}, &segment, &rows);
  return rows;
}

void expect_cell(double got, double want, const char* what, size_t row) {
  if (std::isnan(want)) EXPECT_TRUE(is_missing(got)) << what << " of row " << row << " is " << got;
  else EXPECT_NEAR(got, want, 1e-12) << what << " of row " << row;
}

// Time0, Survival0, Time, Survival, LB, UB of each row.
void expect_rows(const std::vector<PhantomRow>& rows, const std::vector<std::array<double, 6>>& want) {
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    expect_cell(rows[i].time0, want[i][0], "Time0", i);
    expect_cell(rows[i].survival0, want[i][1], "Survival0", i);
    expect_cell(rows[i].time, want[i][2], "Time", i);
    expect_cell(rows[i].survival, want[i][3], "Survival", i);
    expect_cell(rows[i].lb, want[i][4], "LB", i);
    expect_cell(rows[i].ub, want[i][5], "UB", i);
  }
}

TEST(PlotTransforms, ValuesAndMissingResults) {
  struct Case {
    PlotTransform f;
    double x, want;  // NaN: missing
  } cases[] = {
      {plot_y_identity, 0.25, 0.25},
      {plot_y_complement, 0.25, 0.75},
      {plot_y_neg_log, 0.5, 0.69314718055994531},  // log 2
      {plot_y_neg_log, 1.0, 0.0},
      {plot_y_neg_log, 5e-6, M},  // below the 1e-5 floor
      {plot_y_neg_log, 0.0, M},
      {plot_y_neg_log, -0.1, M},
      {plot_y_log_neg_log, 0.5, -0.36651292058166435},  // log(log 2)
      {plot_y_log_neg_log, 1.0, M},                     // log 0
      {plot_y_log_neg_log, 0.0, M},
      {plot_y_log_neg_log, 1.0 + 1e-9, M},  // above 1: no logarithm
      {plot_y_identity, ordinary_missing(), M},
      {plot_y_complement, ordinary_missing(), M},
  };
  for (const Case& c : cases) {
    double y = c.f(c.x);
    if (std::isnan(c.want)) EXPECT_TRUE(is_missing(y)) << "x = " << c.x << " gave " << y;
    else EXPECT_NEAR(y, c.want, 1e-15) << "x = " << c.x;
  }
  EXPECT_EQ(plot_transform(PLOT_KIND_LOG_NEG_LOG), &plot_y_log_neg_log);
}

TEST(PlotRows, OneUnboundedIntervalGivesThreeRows) {
  auto rows = rows_of({{2}, {DBL_MAX}, {1.0}, {}}, PLOT_KIND_SURVIVAL);
  expect_rows(rows, {{M, M, 0, 1, 1, 1}, {0, 1, 2, 1, 0, 1}, {2, 1, 2, 1, 1, 1}});
  // Interval 1 uses the standard error 0; a one-interval curve's closing row has none.
  EXPECT_DOUBLE_EQ(rows[1].lcl, 1.0);
  EXPECT_TRUE(is_missing(rows[2].lcl) && is_missing(rows[2].ucl));
}

TEST(PlotRows, AdjacentIntervalsShareOneRow) {
  // [1,2] p .4 and [2,3] p .6: the second interval adds one row, then the closing row.
  auto rows = rows_of({{1, 2}, {2, 3}, {0.4, 0.6}, {}}, PLOT_KIND_SURVIVAL);
  expect_rows(rows, {{M, M, 0, 1, 1, 1},
                     {0, 1, 1, 1, 0.6, 1},
                     {1, M, 2, 0.6, 0.0, 0.6},  // the first interval had mass: no line across it
                     {2, M, 3, 0, 0, 0}});
  EXPECT_EQ(rows[0].segment, 0);
  EXPECT_EQ(rows[2].segment, 1);
}

TEST(PlotRows, ExactTimeThenGapDropsVertically) {
  // Exact time 1 with p .5, then (3,4] with p .5.
  auto rows = rows_of({{1, 3}, {1, 4}, {0.5, 0.5}, {}}, PLOT_KIND_SURVIVAL);
  expect_rows(rows, {{M, M, 0, 1, 1, 1},
                     {0, 1, 1, 1, 0.5, 1},
                     {1, 1, 1, 0.5, 0.5, 0.5},  // row A: vertical drop from 1 to .5 at time 1
                     {1, 0.5, 3, 0.5, M, 0.5},  // row B: flat to 3; LB open (survival reaches 0)
                     {3, M, 4, 0, 0, 0}});
  EXPECT_TRUE(is_missing(rows[3].lb));  // |V - p| < 1e-5
}

TEST(PlotRows, ExactLastTimeAtTheLargestDoubleClosesTheCurve) {
  // As ExactTimeThenGapDropsVertically with the second interval the exact
  // time DBL_MAX: a time like 4 there, so the curve drops to 0 at it rather
  // than ending at .5 as an unbounded tail would.
  auto rows = rows_of({{1, DBL_MAX}, {1, DBL_MAX}, {0.5, 0.5}, {}}, PLOT_KIND_SURVIVAL);
  expect_rows(rows, {{M, M, 0, 1, 1, 1},
                     {0, 1, 1, 1, 0.5, 1},
                     {1, 1, 1, 0.5, 0.5, 0.5},
                     {1, 0.5, DBL_MAX, 0.5, M, 0.5},
                     {DBL_MAX, 0.5, DBL_MAX, 0, 0, 0}});
}

TEST(PlotRows, NegLogBandOpenWhereSurvivalReachesZero) {
  auto rows = rows_of({{1, 3}, {2, 4}, {0.5, 0.5}, {}}, PLOT_KIND_NEG_LOG);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_NEAR(rows[1].lb, std::log(2.0), 1e-15);
  EXPECT_TRUE(is_missing(rows[3].lb));
  EXPECT_TRUE(is_missing(rows[4].survival));  // -log 0
  for (const PhantomRow& r : rows) EXPECT_TRUE(is_missing(r.lcl) && is_missing(r.ucl));
}

TEST(PlotRows, LogLogUsesLogTimeFromTheFirstInterval) {
  // [0,2] p .25, [4,8] p .25, [8,inf) p .5. Time 0 has no logarithm: the
  // curve must not start at log time 0 (time 1).
  auto rows = rows_of({{0, 4, 8}, {2, 8, DBL_MAX}, {0.25, 0.25, 0.5}, {}}, PLOT_KIND_LOG_NEG_LOG);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_TRUE(is_missing(rows[0].time));
  EXPECT_TRUE(is_missing(rows[1].time0));  // the first band row starts at no time
  EXPECT_TRUE(is_missing(rows[1].time));   // left end 0
  EXPECT_NEAR(rows[1].lb, std::log(-std::log(0.75)), 1e-14);
  EXPECT_NEAR(rows[2].time, std::log(2.0), 1e-15);  // row A at log 2
  EXPECT_NEAR(rows[3].time, std::log(4.0), 1e-15);  // row B at log 4
  EXPECT_NEAR(rows[4].time, std::log(8.0), 1e-15);  // adjacent interval at log 8
  // The unbounded tail closes at its left end, not at log(DBL_MAX).
  EXPECT_NEAR(rows[5].time, std::log(8.0), 1e-15);
  for (const PhantomRow& r : rows)
    for (double v : {r.time, r.survival, r.lb, r.ub, r.time0, r.survival0})
      EXPECT_TRUE(is_missing(v) || std::isfinite(v));
}

TEST(PlotRows, FailureLimitsAreOneMinusSurvivalLimits) {
  HandCurve c{{1, 3, 5}, {2, 4, 6}, {0.2, 0.3, 0.5}, {0.004, 0.006, 0.0}};
  for (int32_t conftype : {CONFTYPE_LINEAR, CONFTYPE_LOG, CONFTYPE_LOGLOG}) {
    auto surv = rows_of(c, PLOT_KIND_SURVIVAL, conftype);
    auto fail = rows_of(c, PLOT_KIND_FAILURE, conftype);
    ASSERT_EQ(surv.size(), fail.size());
    for (size_t i = 0; i < surv.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "conftype " << conftype << " row " << i);
      EXPECT_NEAR(fail[i].survival, 1 - surv[i].survival, 1e-15);
      if (is_missing(surv[i].lcl)) {
        EXPECT_TRUE(is_missing(fail[i].ucl));
        continue;
      }
      EXPECT_NEAR(fail[i].lcl, 1 - surv[i].ucl, 1e-15);
      EXPECT_NEAR(fail[i].ucl, 1 - surv[i].lcl, 1e-15);
    }
    // Row B of interval 2 (S = .8, se = sqrt(.004)) against the textbook limits.
    double lo, hi;
    graphs_test::textbook_limits(conftype, std::sqrt(0.004), kZ, 0.8, &lo, &hi);
    EXPECT_NEAR(surv[3].lcl, lo, 1e-14);
    EXPECT_NEAR(fail[3].lcl, 1 - hi, 1e-14);
    EXPECT_NEAR(fail[3].ucl, 1 - lo, 1e-14);
  }
}

TEST(PlotRows, LimitsMissingWithoutImputationVariances) {
  auto rows = rows_of({{1, 3}, {2, 4}, {0.5, 0.5}, {}}, PLOT_KIND_SURVIVAL);
  EXPECT_FALSE(is_missing(rows[1].lcl));  // interval 1: standard error 0
  for (size_t i = 2; i < rows.size(); ++i) EXPECT_TRUE(is_missing(rows[i].lcl)) << i;
}

}  // namespace
