// Turnbull intervals and interval ranges at the ends of the number line and
// where unshifted endpoints meet (0, denormals, the largest finite times):
// every row with frequency must cover exactly the intervals inside its
// observation interval, and the estimate must put its mass where the
// likelihood, worked by hand, puts it.
#include <cfloat>
#include <cmath>

#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

struct ExtremeCase {
  const char* name;
  std::vector<Obs> obs;
  // The intervals expected, ascending, and their masses (hand-worked MLE).
  std::vector<std::pair<double, double>> ends;  // only the ends given exactly; NAN: not checked
  std::vector<double> prob;
};

double up(double t) { return t + std::fabs(t) * 2.220446049250314e-13; }
double down(double t) { return t - std::fabs(t) * 2.220446049250314e-13; }

const double kDenorm = 4.9406564584124654e-324;  // the smallest positive double

std::vector<ExtremeCase> extreme_cases() {
  return {
      // Right-censored at 2 covers both intervals: L = (p1 + p2) p1 p2 with
      // p1 + p2 = 1 is largest at p1 = p2 = 1/2.
      {"largest exact time",
       {right(2), interval(100, 200), exact(DBL_MAX)},
       {{up(100), down(200)}, {DBL_MAX, DBL_MAX}},
       {0.5, 0.5}},
      // The same with the largest exact time met first.
      {"largest exact time first",
       {exact(DBL_MAX), right(2), interval(100, 200)},
       {{up(100), down(200)}, {DBL_MAX, DBL_MAX}},
       {0.5, 0.5}},
      // A time right-censored at DBL_MAX cannot be shifted past it: it stays
      // a point there. L = p1 p2.
      {"right-censored at the largest time", {exact(1), right(DBL_MAX)}, {{1, 1}, {DBL_MAX, DBL_MAX}}, {0.5, 0.5}},
      // Mirror image at -DBL_MAX.
      {"left-censored at the most negative time",
       {left(-DBL_MAX), exact(1)},
       {{-DBL_MAX, -DBL_MAX}, {1, 1}},
       {0.5, 0.5}},
      // Left-censored at 5 holds only the point -DBL_MAX: L = p1 p1 p2, p1 = 2/3.
      {"exact at the most negative time",
       {left(5), exact(-DBL_MAX), exact(7)},
       {{-DBL_MAX, -DBL_MAX}, {7, 7}},
       {2.0 / 3, 1.0 / 3}},
      // A zero end is not shifted: the exact 0 and the interval starting at 0
      // meet at the point 0. L = p1 (p1 + p2) p2, p1 = p2 = 1/2.
      {"zero shared by an exact time and a left end",
       {interval(0, 5), exact(0), exact(3)},
       {{0, 0}, {3, 3}},
       {0.5, 0.5}},
      // Two intervals meeting at 0 share only that point.
      {"zero shared by a right end and a left end", {interval(0, 5), interval(-3, 0)}, {{0, 0}}, {1.0}},
      // Denormal ends are never shifted: [d, 2d] and [2d, 4d] meet at 2d,
      // and 4d is an exact time. L = p1 (p1 + p2) p2.
      {"denormals",
       {interval(kDenorm, 2 * kDenorm), interval(2 * kDenorm, 4 * kDenorm), exact(4 * kDenorm)},
       {{2 * kDenorm, 2 * kDenorm}, {4 * kDenorm, 4 * kDenorm}},
       {0.5, 0.5}},
      // The whole finite line around an exact 0.
      {"whole line", {interval(-DBL_MAX, DBL_MAX), exact(0)}, {{0, 0}}, {1.0}},
  };
}

TEST(IntervalExtremes, EveryRowCoversExactlyTheIntervalsInsideIt) {
  for (const ExtremeCase& c : extreme_cases()) {
    SCOPED_TRACE(c.name);
    Fit fit(c.obs, [](NpmleSettings* s) {
      s->imputation_on = 0;
      s->tol_loglike = 1e-14;
      s->max_iterations = 100000;
    });
    ASSERT_EQ(fit.estimate_rc, 0) << fit.journal();
    const SampleEstimate& e = fit.est();
    ASSERT_EQ(e.m, static_cast<int32_t>(c.ends.size()));
    for (int j = 0; j < e.m; ++j) {
      EXPECT_EQ(e.left_ends[j], c.ends[j].first) << "interval " << j;
      EXPECT_EQ(e.right_ends[j], c.ends[j].second) << "interval " << j;
      EXPECT_NEAR(e.prob[j], c.prob[j], 1e-6) << "interval " << j;
    }

    // The ranges, against a plain check of which intervals lie inside each
    // row's [L', R'].
    NpmleWorkArea* w = fit.inst->work;
    ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);
    RowTable* cell = w->cells[0][0];
    VqRowStore* rs = w->rowstore;
    SampleContext ctx{nullptr, build_sample_rows(w, cell)};
    ASSERT_NE(ctx.sample_rows, nullptr);
    RowTable* intervals = build_turnbull_intervals(w, cell, ctx.sample_rows);
    ASSERT_NE(intervals, nullptr);
    ASSERT_EQ(map_rows_to_intervals(w, cell, intervals, &ctx), 0);
    const int64_t m = rs->row_count(intervals);
    ASSERT_EQ(rs->row_count(cell), static_cast<int64_t>(c.obs.size()));
    for (int64_t i = 0; i < rs->row_count(cell); ++i) {
      const double* row = rs->row_at(cell, i);
      const double* range = rs->row_at(ctx.index_table, i);
      const double lo = range[0], hi = range[1];
      EXPECT_LE(0, lo) << "row " << i;
      EXPECT_LE(lo, hi) << "row " << i;
      EXPECT_LT(hi, static_cast<double>(m)) << "row " << i;
      for (int64_t j = 0; j < m; ++j) {
        const double* iv = rs->row_at(intervals, j);
        const bool inside = iv[0] >= row[0] && iv[1] <= row[1];
        const bool covered = lo <= static_cast<double>(j) && static_cast<double>(j) <= hi;
        EXPECT_EQ(covered, inside) << "row " << i << " interval " << j;
      }
    }
    rs->release_table(&ctx.index_table);
    rs->release_table(&intervals);
    rs->release_table(&ctx.sample_rows);
  }
}

}  // namespace
}  // namespace npmle_test
