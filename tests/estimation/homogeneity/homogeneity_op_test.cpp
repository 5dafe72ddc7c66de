// The test operation of vqnpmle: scores against R's `interval` package on the
// cosmesis data, the log-rank score and variance of exact times against the
// textbook formulas, the sweep against a hand inverse, the stratified sum,
// and the failures the operation reports.
#include <cmath>
#include <map>
#include <numeric>

#include "estimation/homogeneity/homogeneity.h"
#include "support/kernels/dense_kernels.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

// Settings of the next Fit (a plain function pointer tunes them).
struct TestTuning {
  int32_t weight = WEIGHT_SUN;
  double p = 0, q = 1;
  int32_t draws = 200;
  uint8_t no_draws = 0;
  int32_t max_iterations = 500;
  uint8_t scores = 1;
  double singular = 1e-12;
} g_tuning;

void tune(NpmleSettings* s) {
  s->weight_type = g_tuning.weight;
  s->fh_p = g_tuning.p;
  s->fh_q = g_tuning.q;
  s->test_draws = g_tuning.draws;
  s->test_no_draws = g_tuning.no_draws;
  s->max_iterations = g_tuning.max_iterations;
  s->scores_wanted = g_tuning.scores;
  s->singular_tol = g_tuning.singular;
  s->tol_loglike = 1e-12;
  s->imputations = 10;
}

std::vector<Obs> cosmesis_two_groups() {
  std::vector<Obs> out;
  for (const auto& r : read_cosmesis()) {
    if (r.upper < 0) out.push_back(right(r.lower, r.treatment));
    else if (r.lower == 0) out.push_back(left(r.upper, r.treatment));
    else out.push_back(interval(r.lower, r.upper, r.treatment));
  }
  return out;
}

double V(const HomogeneityTest* t, int i, int j) { return t->covariance[packed_index(i, j)]; }

// ---- cosmesis against R -------------------------------------------------------
// U of Rad (the sum of the group's scores) from R 4.6.2, interval 1.1.1.0:
// ictest(L, R, treatment, scores = ...) on the bcos data, epsilon 1e-12.
struct RCase {
  int32_t weight;
  const char* r_scores;
  double u_rad;
};
const RCase kRCases[] = {
    {WEIGHT_SUN, "logrank1", -9.1418461693435},
    {WEIGHT_FINKELSTEIN, "logrank2", -9.94418243726674},
    {WEIGHT_FAY, "wmw", -5.65672403980097},
};

TEST(HomogeneityTest, CosmesisScoresMatchRInterval) {
  for (const RCase& c : kRCases) {
    SCOPED_TRACE(c.r_scores);
    g_tuning = TestTuning{};
    g_tuning.weight = c.weight;
    Fit fit(cosmesis_two_groups(), tune);
    ASSERT_EQ(fit.estimate_rc, 0);
    ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
    const HomogeneityTest* t = fit.inst->results->test;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->design_kind, DESIGN_GROUPS);
    ASSERT_EQ(t->n, 2);
    EXPECT_EQ(t->part_count, 1);
    // The interval form of the score ...
    EXPECT_NEAR(t->scores[0], c.u_rad, 1e-6);
    EXPECT_NEAR(t->scores[1], -c.u_rad, 1e-6);
    // ... and the sum of the per-unit scores of Rad.
    const StratumScores& ss = fit.inst->results->scores[0];
    ASSERT_EQ(ss.rows, 94);
    EXPECT_EQ(ss.columns, 2);
    double sum_rad = 0;
    int rad_units = 0;
    for (int r = 0; r < ss.rows; ++r)
      if (ss.level[r] == 0) sum_rad += ss.scores[r], ++rad_units;
    EXPECT_EQ(rad_units, 46);
    EXPECT_NEAR(sum_rad, c.u_rad, 1e-6);
    // Two groups: every covariance row sums to 0, one column is swept, and
    // the statistic is U_0^2 / V_00.
    EXPECT_GT(V(t, 0, 0), 0);
    EXPECT_NEAR(V(t, 0, 0) + V(t, 1, 0), 0, 1e-9 * V(t, 0, 0));
    EXPECT_NEAR(V(t, 1, 1) + V(t, 1, 0), 0, 1e-9 * V(t, 0, 0));
    EXPECT_EQ(t->df, 1);
    EXPECT_EQ(std::string(t->pivot_flags, 2), "10");
    EXPECT_NEAR(t->statistic, -t->scores[0] * t->scores[0] / V(t, 0, 0), 1e-9);
  }
}

// ---- the unit of time ----------------------------------------------------------
// The test uses only the order of the interval ends, so cosmesis in any unit
// of time gives the same Turnbull intervals and R's score of Rad; the tiny
// scales put whole intervals below any absolute width.
TEST(HomogeneityTest, CosmesisInAnyUnitOfTimeGivesTheSameTest) {
  g_tuning = TestTuning{};
  Fit base(cosmesis_two_groups(), tune);
  ASSERT_EQ(base.estimate_rc, 0);
  ASSERT_EQ(base.inst->test(base.inst, base.inst->results), 0);
  const double base_statistic = base.inst->results->test->statistic;
  for (double scale : {1e-300, 1e-14, 1e-13, 1e-12, 1e-3, 1e3, 1e100, 1e306}) {
    SCOPED_TRACE(scale);
    std::vector<Obs> rows = cosmesis_two_groups();
    for (Obs& o : rows) {
      o.t1 *= scale;
      if (o.code == CENSOR_INTERVAL) o.t2 *= scale;
    }
    Fit fit(rows, tune);
    ASSERT_EQ(fit.estimate_rc, 0);
    for (int g = 0; g < 2; ++g) EXPECT_EQ(fit.est(g).m, base.est(g).m) << g;
    ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
    const HomogeneityTest* t = fit.inst->results->test;
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->scores[0], kRCases[0].u_rad, 1e-6);
    EXPECT_NEAR(t->statistic, base_statistic, 1e-9 * std::fabs(base_statistic));
  }
}

// ---- exact times: the textbook log-rank test ------------------------------------
// Two groups of exact times with ties. Every unit's range is one interval, so
// every imputation gives the same counts and the covariance is the
// hypergeometric variance alone.
const std::vector<double> kTimes0 = {1, 3, 3, 5, 8, 8};
const std::vector<double> kTimes1 = {2, 3, 4, 6, 6, 7, 9};

// Weighted log-rank of group 0 (Klein and Moeschberger 2003, section 7.3):
// U = sum_t w(t) (d_0t - Y_0t d_t / Y_t), V = sum_t w(t)^2 Y_0t Y_1t d_t
// (Y_t - d_t) / (Y_t^2 (Y_t - 1)), with w a function of the pooled
// Kaplan-Meier survival just before t.
struct LogRank {
  double U, V;
};
LogRank textbook_log_rank(double (*w)(double)) {
  std::map<double, std::pair<int, int>> deaths;
  for (double t : kTimes0) ++deaths[t].first;
  for (double t : kTimes1) ++deaths[t].second;
  double Y0 = kTimes0.size(), Y1 = kTimes1.size(), S = 1;
  LogRank r{0, 0};
  for (const auto& [t, d] : deaths) {
    const double Y = Y0 + Y1, dt = d.first + d.second;
    const double wt = w(S);
    r.U += wt * (d.first - Y0 * dt / Y);
    if (Y > 1) r.V += wt * wt * Y0 * Y1 * dt * (Y - dt) / (Y * Y * (Y - 1));
    S *= 1 - dt / Y;
    Y0 -= d.first;
    Y1 -= d.second;
  }
  return r;
}

struct ExactCase {
  const char* name;
  int32_t weight;
  double p, q;
  double (*w)(double);
};
const ExactCase kExactCases[] = {
    {"SUN", WEIGHT_SUN, 0, 1, [](double) { return 1.0; }},
    {"FAY", WEIGHT_FAY, 0, 1, [](double S) { return S; }},
    {"FLEMING(0,0) = SUN", WEIGHT_FLEMING, 0, 0, [](double) { return 1.0; }},
    {"FLEMING(1,0) = FAY", WEIGHT_FLEMING, 1, 0, [](double S) { return S; }},
    {"FLEMING(1,1)", WEIGHT_FLEMING, 1, 1, [](double S) { return S * (1 - S); }},
    {"FLEMING(0,2)", WEIGHT_FLEMING, 0, 2, [](double S) { return (1 - S) * (1 - S); }},
};

TEST(HomogeneityTest, ExactTimesGiveTheTextbookLogRank) {
  std::vector<Obs> obs;
  for (double t : kTimes0) obs.push_back(exact(t, 0));
  for (double t : kTimes1) obs.push_back(exact(t, 1));
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.name);
    for (int32_t draws : {1, 7}) {
      g_tuning = TestTuning{};
      g_tuning.weight = c.weight, g_tuning.p = c.p, g_tuning.q = c.q, g_tuning.draws = draws;
      Fit fit(obs, tune);
      ASSERT_EQ(fit.estimate_rc, 0);
      ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
      const HomogeneityTest* t = fit.inst->results->test;
      const LogRank want = textbook_log_rank(c.w);
      EXPECT_NEAR(t->scores[0], want.U, 1e-9);
      EXPECT_NEAR(V(t, 0, 0), want.V, 1e-9);
      EXPECT_NEAR(V(t, 1, 0), -want.V, 1e-9);
      EXPECT_NEAR(-t->statistic, want.U * want.U / want.V, 1e-9);
      EXPECT_EQ(t->df, 1);
    }
  }
}

TEST(HomogeneityTest, ZeroSingularToleranceStillSweepsSmallVariances) {
  // With Fleming-Harrington weights the variance of these 13 units is below 1. A
  // relative tolerance of 0, or one below the machine epsilon, must sweep it
  // like the default does (the tolerance is then the smallest one that
  // means anything), neither leaving it unswept with df 0 nor sweeping the
  // rounding noise of the dependent second column (df 2).
  std::vector<Obs> obs;
  for (double t : kTimes0) obs.push_back(exact(t, 0));
  for (double t : kTimes1) obs.push_back(exact(t, 1));
  for (const ExactCase& c : {kExactCases[4], kExactCases[5]}) {
    const LogRank want = textbook_log_rank(c.w);
    ASSERT_LT(want.V, 1.0) << c.name;
    for (double singular : {1e-12, 0.0, 1e-300, 1e-310, -1e-12}) {
      SCOPED_TRACE(std::string(c.name) + " SINGULAR=" + std::to_string(singular));
      g_tuning = TestTuning{};
      g_tuning.weight = c.weight, g_tuning.p = c.p, g_tuning.q = c.q, g_tuning.singular = singular;
      Fit fit(obs, tune);
      ASSERT_EQ(fit.estimate_rc, 0);
      ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
      const HomogeneityTest* t = fit.inst->results->test;
      EXPECT_EQ(t->df, 1);
      EXPECT_EQ(std::string(t->pivot_flags, 2), "10");
      EXPECT_NEAR(-t->statistic, want.U * want.U / want.V, 1e-9);
    }
  }
}

// ---- strata ---------------------------------------------------------------------
TEST(HomogeneityTest, StratifiedPartsAddAndGiveTwoDegreesOfFreedom) {
  // Three groups in two strata (the cosmesis rows by halves, a third group
  // made of every third row).
  std::vector<Obs> obs = cosmesis_two_groups();
  for (size_t i = 0; i < obs.size(); ++i) {
    obs[i].stratum = i % 2 == 0 ? 0 : 1;
    if (i % 3 == 0) obs[i].group = 2;
  }
  g_tuning = TestTuning{};
  Fit fit(obs, tune);
  ASSERT_EQ(fit.estimate_rc, 0);
  ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
  const HomogeneityTest* t = fit.inst->results->test;
  EXPECT_EQ(t->design_kind, DESIGN_STRATIFIED);
  ASSERT_EQ(t->n, 3);
  ASSERT_EQ(t->part_count, 2);
  EXPECT_EQ(t->parts[0].stratum, 0);
  EXPECT_EQ(t->parts[1].stratum, 1);
  EXPECT_EQ(t->stratum_estimates[1].stratum, 1);
  EXPECT_EQ(t->stratum_estimates[1].group, -1);
  for (int g = 0; g < 3; ++g) EXPECT_NEAR(t->scores[g], t->parts[0].scores[g] + t->parts[1].scores[g], 1e-12);
  for (size_t e = 0; e < 6; ++e)
    EXPECT_NEAR(t->covariance[e], t->parts[0].covariance[e] + t->parts[1].covariance[e], 1e-12);
  EXPECT_EQ(t->df, 2);
  EXPECT_EQ(std::string(t->pivot_flags, 3), "110");
  // U'V^-U over the first two columns: [U0 U1] inv([[V00 V01][V01 V11]]) [U0 U1]'.
  const double a = V(t, 0, 0), b = V(t, 1, 0), d = V(t, 1, 1), det = a * d - b * b;
  const double u0 = t->scores[0], u1 = t->scores[1];
  EXPECT_NEAR(-t->statistic, (d * u0 * u0 - 2 * b * u0 * u1 + a * u1 * u1) / det, 1e-9);
  // Every stratum's unit scores are there, one per unit of the stratum.
  EXPECT_EQ(fit.inst->results->scores[0].rows + fit.inst->results->scores[1].rows, 94);
}

TEST(HomogeneityTest, StrataOnlyDesignComparesTheStrata) {
  std::vector<Obs> obs = cosmesis_two_groups();
  for (Obs& o : obs) o.stratum = o.group, o.group = 0;
  g_tuning = TestTuning{};
  g_tuning.weight = WEIGHT_FAY;
  Fit fit(obs, tune);
  ASSERT_EQ(fit.estimate_rc, 0);
  ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
  const HomogeneityTest* t = fit.inst->results->test;
  EXPECT_EQ(t->design_kind, DESIGN_STRATA);
  EXPECT_EQ(t->n, 2);
  EXPECT_EQ(t->part_count, 1);
  EXPECT_EQ(t->parts[0].stratum, -1);
  EXPECT_NEAR(t->scores[0], -5.65672403980097, 1e-6);  // the same comparison as by groups
}

// ---- the sweep --------------------------------------------------------------------
TEST(HomogeneityTest, SweepGivesMinusTheQuadraticFormAndUndoesItself) {
  // Bordered [A u; u' 0] with A = [[4 2 1][2 3 0.5][1 0.5 2]], u = (1, -2, 0.5).
  std::vector<double> B = {4, 2, 3, 1, 0.5, 2, 1, -2, 0.5, 0};
  const std::vector<double> original = B;
  char flags[4] = {'0', '0', '0', '0'};
  double work[4];
  for (int k = 0; k < 3; ++k) sweep_packed_pivot(B.data(), k, 4, flags, work, 1e-12);
  // det A = 4(6 - 0.25) - 2(4 - 0.5) + 1(1 - 3) = 14; from the cofactors,
  // x = A^-1 u = (11.75, -17.5, 2) / 14 (checked against A x = u below).
  const double x0 = 11.75 / 14, x1 = -17.5 / 14, x2 = 2.0 / 14;
  ASSERT_NEAR(4 * x0 + 2 * x1 + 1 * x2, 1, 1e-12);
  ASSERT_NEAR(2 * x0 + 3 * x1 + 0.5 * x2, -2, 1e-12);
  ASSERT_NEAR(1 * x0 + 0.5 * x1 + 2 * x2, 0.5, 1e-12);
  EXPECT_NEAR(B[9], -(1 * x0 - 2 * x1 + 0.5 * x2), 1e-12);
  EXPECT_EQ(std::string(flags, 4), "1110");
  // The swept A block is A^-1 (its (0,0) element is the cofactor over det).
  EXPECT_NEAR(B[0], (3 * 2 - 0.25) / 14, 1e-12);
  for (int k = 2; k >= 0; --k) sweep_packed_pivot(B.data(), k, 4, flags, work, 1e-12);
  for (size_t e = 0; e < B.size(); ++e) EXPECT_NEAR(B[e], original[e], 1e-12) << e;
  EXPECT_EQ(std::string(flags, 4), "0000");
  // A pivot at or below its tolerance is left alone.
  std::vector<double> Z = {0, 0, 1, 3, 0};
  char zf[3] = {'0', '0', '0'};
  sweep_packed_pivot(Z.data(), 0, 3, zf, work, 1.0);
  EXPECT_EQ(zf[0], '0');
  EXPECT_EQ(Z[0], 0);
}

// ---- weights ------------------------------------------------------------------------
TEST(HomogeneityTest, IntervalWeightsFollowTheirFormulas) {
  const double S[] = {0.8, 0.5, 0.499999, 0.0};
  double w[4];
  test_interval_weights(WEIGHT_FINKELSTEIN, 0, 1, S, 4, w);
  EXPECT_NEAR(w[0], 1 * (std::log(1.0) - std::log(0.8)) / 0.2, 1e-15);
  EXPECT_NEAR(w[1], 0.8 * (std::log(0.8) - std::log(0.5)) / 0.3, 1e-15);
  EXPECT_EQ(w[2], 1.0);  // a step below 1e-5
  EXPECT_EQ(w[3], 1.0);  // S falls to 0
  const double drop[] = {0.0};
  test_interval_weights(WEIGHT_FINKELSTEIN, 0, 1, drop, 1, w);
  EXPECT_EQ(w[0], 1.0);  // from 1 to 0 in one interval
  test_interval_weights(WEIGHT_FLEMING, 2, 0, S, 4, w);
  EXPECT_DOUBLE_EQ(w[1], 0.64);
  test_interval_weights(WEIGHT_FLEMING, 0.5, 1.5, S, 4, w);
  EXPECT_NEAR(w[2], std::sqrt(0.5) * std::pow(0.5, 1.5), 1e-15);
  EXPECT_EQ(w[0], 0.0);  // (1 - S_{-1})^q = 0
}

// ---- draws ----------------------------------------------------------------------------
TEST(HomogeneityTest, WithoutDrawsEveryImputationIsTheSame) {
  std::vector<double> first;
  for (int32_t draws : {1, 5}) {
    g_tuning = TestTuning{};
    g_tuning.no_draws = 1;
    g_tuning.draws = draws;
    Fit fit(cosmesis_two_groups(), tune);
    ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
    const HomogeneityTest* t = fit.inst->results->test;
    if (first.empty()) first = {V(t, 0, 0), V(t, 1, 0)};
    EXPECT_NEAR(V(t, 0, 0), first[0], 1e-12);
    EXPECT_NEAR(V(t, 1, 0), first[1], 1e-12);
    EXPECT_GT(V(t, 0, 0), 0);
  }
}

// ---- per-unit scores with the Fleming weight ---------------------------------------------
TEST(HomogeneityTest, FlemingUnitScoresStayZeroWithTheirLevels) {
  g_tuning = TestTuning{};
  g_tuning.weight = WEIGHT_FLEMING;
  g_tuning.p = 1;
  Fit fit(cosmesis_two_groups(), tune);
  ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
  const StratumScores& ss = fit.inst->results->scores[0];
  ASSERT_EQ(ss.rows, 94);
  int rad = 0;
  for (int r = 0; r < ss.rows; ++r) {
    EXPECT_EQ(ss.scores[r], 0.0);
    rad += ss.level[r] == 0;
  }
  EXPECT_EQ(rad, 46);
}

// ---- failures and edge cases ------------------------------------------------------------
TEST(HomogeneityTest, NothingToTestWithOneStratumAndOneGroup) {
  g_tuning = TestTuning{};
  Fit fit({exact(1), exact(2), right(3)}, tune);
  EXPECT_EQ(fit.inst->test(fit.inst, fit.inst->results), 2);
  EXPECT_EQ(fit.inst->results->test, nullptr);
}

TEST(HomogeneityTest, PooledEstimateThatDoesNotConvergeFailsTheTest) {
  g_tuning = TestTuning{};
  g_tuning.max_iterations = 1;
  Fit fit(cosmesis_two_groups(), tune);
  EXPECT_EQ(fit.inst->test(fit.inst, fit.inst->results), 1);
  EXPECT_NE(fit.journal().find("could not be computed"), std::string::npos);
}

// No imputation draws leave the covariance without a divisor: the test is
// refused as bad data instead of dividing by 0.
TEST(HomogeneityTest, NoDrawsAtAllFailsTheTest) {
  g_tuning = TestTuning{};
  g_tuning.draws = 0;
  Fit fit(cosmesis_two_groups(), tune);
  ASSERT_EQ(fit.estimate_rc, 0);
  EXPECT_EQ(fit.inst->test(fit.inst, fit.inst->results), 1);
  EXPECT_NE(fit.journal().find("missing or inconsistent"), std::string::npos) << fit.journal();
  EXPECT_NE(fit.journal().find("could not be computed"), std::string::npos) << fit.journal();
}

TEST(HomogeneityTest, SecondTestOnTheSameLoadFindsNoRows) {
  g_tuning = TestTuning{};
  Fit fit(cosmesis_two_groups(), tune);
  ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
  EXPECT_EQ(fit.inst->results->test->df, 1);
  ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
  const HomogeneityTest* t = fit.inst->results->test;
  EXPECT_EQ(t->df, 0);
  EXPECT_EQ(t->statistic, 0.0);
  EXPECT_EQ(t->parts[0].scores, nullptr);
}

TEST(HomogeneityTest, ResetDropsTheTestRecords) {
  g_tuning = TestTuning{};
  Fit fit(cosmesis_two_groups(), tune);
  ASSERT_EQ(fit.inst->test(fit.inst, fit.inst->results), 0);
  NpmleSettings s{};
  fit.inst->get_settings(fit.inst, &s);
  ASSERT_EQ(fit.inst->reset(fit.inst, &s), 0);
  EXPECT_EQ(fit.inst->results->test, nullptr);
  EXPECT_EQ(fit.inst->results->scores, nullptr);
}

}  // namespace
}  // namespace npmle_test
