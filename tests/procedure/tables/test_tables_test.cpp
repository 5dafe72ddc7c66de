// The test tables through the estimation driver on the cosmesis data (TEST
// treatment), and the writers on hand-made test records: the chi-square and
// trend statistics against formulas computed here from U and V, the
// templates per design, NODETAIL and the degenerate cases (OUTSCORE= rows:
// outscore_rows_test.cpp).
#include <cmath>

#include "public/npmle_api.h"
#include "procedure/tables/test_tables.h"
#include "support/kernels/dense_kernels.h"
#include "hostif/missing_value.h"
#include "tests/procedure/driver_fixture.h"

namespace driver_test {
namespace {

// U of Rad with the SUN weight: R's interval package, ictest(scores = "logrank1").
constexpr double kRUradSun = -9.1418461693435;

// The upper tail of chi-square with 1 df and of the normal, by erfc.
double chisq1_upper(double x) { return std::erfc(std::sqrt(x / 2)); }
double normal_upper(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

std::vector<std::string> table_names() {
  std::vector<std::string> out;
  for (auto& t : halvex::output_inspect_tables()) out.push_back(t.name);
  return out;
}

TEST(TestTables, CosmesisTablesThroughTheDriver) {
  Step step;
  step.s.trend = 1;
  step.load(cosmesis());
  ASSERT_EQ(run_estimation(&step.s), 0);
  EXPECT_EQ(step.s.step_rc, 0);
  const HomogeneityTest* t = step.s.results->test;
  ASSERT_NE(t, nullptr);
  const double U0 = t->scores[0], V00 = t->covariance[0];

  // The order within the comparison group.
  auto names = table_names();
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("HomStats"), pos("HomTests"));
  EXPECT_LT(pos("HomTests"), pos("TrendScores"));
  EXPECT_LT(pos("TrendScores"), pos("TrendTests"));
  bool comparisons = false;
  for (auto& g : halvex::output_inspect_groups()) comparisons |= g.name == "SurvivalComparisons" && !g.open;
  EXPECT_TRUE(comparisons);

  auto hs = step.tables("HomStats");
  ASSERT_EQ(hs.size(), 1u);
  EXPECT_EQ(hs[0].template_path, "Anls.CENSURV.HomStats");
  ASSERT_EQ(hs[0].rows, 2u);
  EXPECT_NEAR(hs[0].column("Anls")->numbers[0], kRUradSun, 1e-6);
  EXPECT_NEAR(hs[0].column("Anls")->numbers[1], -kRUradSun, 1e-6);
  // The value column of the TEST variable comes first.
  ASSERT_EQ(hs[0].columns[0].texts.size(), 2u);
  EXPECT_EQ(hs[0].columns[0].texts[1].substr(0, 7), "RadChem");

  auto ht = step.tables("HomTests");
  ASSERT_EQ(ht.size(), 1u);
  EXPECT_EQ(ht[0].template_path, "Anls.CENSURV.HomTests");
  EXPECT_EQ(ht[0].label, "Test of Survival Equality");
  EXPECT_EQ(ht[0].column("Test")->texts[0].substr(0, 3), "SUN");
  EXPECT_EQ(ht[0].column("Imputations")->numbers[0], 1000);
  const double chisq = U0 * U0 / V00;
  EXPECT_NEAR(ht[0].column("ChiSq")->numbers[0], chisq, 1e-9);
  EXPECT_EQ(ht[0].column("DF")->numbers[0], 1);
  EXPECT_NEAR(ht[0].column("ProbChiSq")->numbers[0], chisq1_upper(chisq), 1e-10);
  EXPECT_EQ(t->p_value, ht[0].column("ProbChiSq")->numbers[0]);

  // Character TEST variable: scores 1, 2; T = U_0 + 2 U_1 = U_1, c'Vc = V_00.
  auto ts = step.tables("TrendScores");
  ASSERT_EQ(ts.size(), 1u);
  EXPECT_EQ(ts[0].column("Group")->numbers, (std::vector<double>{1, 2}));
  EXPECT_EQ(ts[0].column("Score")->numbers, (std::vector<double>{1, 2}));
  auto tt = step.tables("TrendTests");
  ASSERT_EQ(tt.size(), 1u);
  const double T = -U0, se = std::sqrt(V00), z = T / se;
  EXPECT_NEAR(tt[0].column("TestStatistic")->numbers[0], T, 1e-9);
  EXPECT_NEAR(tt[0].column("StdErr")->numbers[0], se, 1e-9);
  EXPECT_NEAR(tt[0].column("zScore")->numbers[0], z, 1e-9);
  EXPECT_NEAR(tt[0].column("Probz")->numbers[0], 2 * normal_upper(std::fabs(z)), 1e-12);
  EXPECT_NEAR(tt[0].column("UpperProbz")->numbers[0], normal_upper(z), 1e-12);
  EXPECT_NEAR(tt[0].column("LowerProbz")->numbers[0], 1 - normal_upper(z), 1e-12);
  // z^2 of two groups is the chi-square.
  EXPECT_NEAR(z * z, chisq, 1e-9);
}

TEST(TestTables, NotestAndNodetail) {
  {
    Step step;
    step.s.notest = 1;
    step.load(cosmesis());
    ASSERT_EQ(run_estimation(&step.s), 0);
    EXPECT_TRUE(step.tables("HomTests").empty());
    for (auto& g : halvex::output_inspect_groups()) EXPECT_NE(g.name, "SurvivalComparisons");
  }
  {
    Step step;
    step.s.nodetail = 1;
    step.s.trend = 1;
    step.load(cosmesis());
    ASSERT_EQ(run_estimation(&step.s), 0);
    EXPECT_TRUE(step.tables("HomStats").empty());
    EXPECT_TRUE(step.tables("TrendScores").empty());
    EXPECT_EQ(step.tables("HomTests").size(), 1u);
    EXPECT_EQ(step.tables("TrendTests").size(), 1u);
  }
}

// The writers on a hand-made record: U, packed V, statistic and df given.
struct HandTest {
  double block[3 + 2] = {};  // V (2 x 2 packed), then U
  HomogeneityTest t{};
  NpmleResults r{};
  HandTest(int32_t kind, double statistic, int32_t df) {
    t.covariance = block;
    t.scores = block + 3;
    t.n = 2;
    t.design_kind = kind;
    t.statistic = statistic;
    t.df = df;
    r.test = &t;
  }
};

struct WriterCase {
  const char* what;
  int32_t kind;
  double statistic;
  int32_t df;
  const char* template_path;
  double chisq;  // expected ChiSq
  double prob;   // expected ProbChiSq; NaN: missing '.'
};
const WriterCase kWriterCases[] = {
    {"groups", DESIGN_GROUPS, -3.841458820694124, 1, "Anls.CENSURV.HomTests", 3.841458820694124, 0.05},
    {"strata", DESIGN_STRATA, -2.0, 1, "Anls.CENSURV.HomTests2", 2.0, chisq1_upper(2.0)},
    {"stratified", DESIGN_STRATIFIED, -5.991464547107979, 2, "Anls.CENSURV.StratifiedTests", 5.991464547107979,
     0.05},  // chi-square 2 df: upper tail exp(-x/2)
    {"negative statistic shown by its absolute value", DESIGN_GROUPS, 4.0, 1, "Anls.CENSURV.HomTests", 4.0,
     chisq1_upper(4.0)},
    {"statistic 0 gives 1", DESIGN_GROUPS, 0.0, 1, "Anls.CENSURV.HomTests", 0.0, 1.0},
    {"no degrees of freedom gives '.'", DESIGN_GROUPS, 0.0, 0, "Anls.CENSURV.HomTests", 0.0, NAN},
};

TEST(TestTables, ChiSquareRowByDesign) {
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE(c.what);
    Step step;
    step.s.n_test = c.kind == DESIGN_STRATA ? 0 : 1;
    HandTest h(c.kind, c.statistic, c.df);
    h.block[0] = 2, h.block[1] = -2, h.block[2] = 2, h.block[3] = 1, h.block[4] = -1;
    step.s.results = &h.r;
    if (c.kind == DESIGN_STRATA) {
      // Two strata with observations, numbered 1 and 2.
      step.strata.assign(2, LevelRecord{});
      step.stratum_numbers = {1, 2};
      step.s.strata_levels = step.strata.data();
      step.s.stratum_numbers = step.stratum_numbers.data();
      step.s.n_strata_levels = 2;
    }
    EXPECT_EQ(write_homogeneity_tests(&step.s), 0);
    auto ht = step.tables("HomTests");
    ASSERT_EQ(ht.size(), 1u);
    EXPECT_EQ(ht[0].template_path, c.template_path);
    EXPECT_NEAR(ht[0].column("ChiSq")->numbers[0], c.chisq, 1e-12);
    const double p = ht[0].column("ProbChiSq")->numbers[0];
    if (std::isnan(c.prob)) {
      EXPECT_TRUE(is_host_missing(p));
      EXPECT_TRUE(is_host_missing(h.t.p_value));
    } else {
      EXPECT_NEAR(p, c.prob, 1e-9);
      EXPECT_EQ(h.t.p_value, p);
    }
    step.s.results = nullptr;
  }
}

TEST(TestTables, SingleDesignHasNoTables) {
  Step step;
  HandTest h(DESIGN_SINGLE, 0, 0);
  step.s.results = &h.r;
  EXPECT_EQ(write_homogeneity_tests(&step.s), STEP_RC_ERROR);
  EXPECT_EQ(write_trend_tests(&step.s), STEP_RC_ERROR);
  EXPECT_EQ(step.s.step_rc, STEP_RC_ERROR);
  EXPECT_TRUE(halvex::output_inspect_tables().empty());
  step.s.results = nullptr;
}

TEST(TestTables, TrendWithoutVarianceShowsMissingZ) {
  Step step;
  HandTest h(DESIGN_GROUPS, 0, 0);
  h.block[3] = 1, h.block[4] = -1;  // V = 0
  step.s.results = &h.r;
  EXPECT_EQ(write_trend_tests(&step.s), 0);
  auto tt = step.tables("TrendTests");
  ASSERT_EQ(tt.size(), 1u);
  EXPECT_EQ(tt[0].column("TestStatistic")->numbers[0], -1.0);  // c'U = 1 - 2
  EXPECT_EQ(tt[0].column("StdErr")->numbers[0], 0.0);
  for (const char* col : {"zScore", "Probz", "LowerProbz", "UpperProbz"})
    EXPECT_TRUE(is_host_missing(tt[0].column(col)->numbers[0])) << col;
  step.s.results = nullptr;
}

}  // namespace
}  // namespace driver_test
