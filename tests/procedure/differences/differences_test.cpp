// SurvivalDiff from hand-made test records: rows and values of the level
// pairs, the chi-square from U and V, and the p-values of every adjustment
// against their formulas and published tables.
#include <algorithm>
#include <cmath>

#include "procedure/differences/survival_differences.h"
#include "hostif/missing_value.h"
#include "tests/procedure/differences/differences_fixture.h"

namespace differences_test {
namespace {

const halvex::InspectedTable& only_table(const HandStep& h, const char* name) {
  static std::vector<halvex::InspectedTable> keep;
  keep = h.step.tables(name);
  EXPECT_EQ(keep.size(), 1u) << name;
  if (keep.empty()) keep.resize(1);
  return keep[0];
}

struct Pair {
  int i, j;
};
std::vector<Pair> all_pairs(int k) {
  std::vector<Pair> out;
  for (int i = 0; i < k; ++i)
    for (int j = i + 1; j < k; ++j) out.push_back({i, j});
  return out;
}

// Four groups, V = I: the differences behave as those of independent,
// balanced means, for which Tukey's method is exact.
const std::vector<double> kU4 = {0.0, 3.633, 1.2, -0.7};

TEST(SurvivalDiff, AllPairsRowsChiSquareRawAndTukey) {
  HandStep h({"A", "B", "C", "D"}, identity(4), kU4);
  ASSERT_EQ(write_survival_differences(&h.step.s), 0);
  const auto& t = only_table(h, "SurvivalDiff");
  EXPECT_EQ(t.template_path, "Anls.CENSURV.SurvivalDiff");
  EXPECT_EQ(t.label, "Survival Differences");
  ASSERT_EQ(t.rows, 6u);
  ASSERT_GE(t.columns.size(), 5u);
  EXPECT_EQ(t.columns[2].name, "ChiSq");
  EXPECT_EQ(t.columns[3].name, "Raw");
  EXPECT_EQ(t.columns[4].name, "Tukey");
  EXPECT_EQ(t.columns[4].label, "Tukey Adjusted P-Value");
  const auto pairs = all_pairs(4);
  for (size_t r = 0; r < pairs.size(); ++r) {
    const auto [i, j] = pairs[r];
    EXPECT_EQ(t.columns[0].texts[r], h.names[i]);
    EXPECT_EQ(t.columns[1].texts[r], h.names[j]);
    const double d = kU4[i] - kU4[j];
    EXPECT_NEAR(t.column("ChiSq")->numbers[r], d * d / 2, 1e-12);
    EXPECT_NEAR(t.column("Raw")->numbers[r], chisq1_upper(d * d / 2), 1e-10);
    EXPECT_NEAR(t.column("Tukey")->numbers[r], range_upper(std::fabs(d), 4), 1e-6) << r;
  }
  // Harter's table: the upper 5% point of the range of 4 normals is 3.633.
  EXPECT_NEAR(t.column("Tukey")->numbers[0], 0.05, 2e-4);
  EXPECT_EQ(h.step.s.step_rc, 0);
}

TEST(SurvivalDiff, BonferroniSidakAndStepdownColumns) {
  struct Case {
    int32_t adjustment;
    int32_t stepdown;
    const char* name;
    const char* label;
  };
  const Case cases[] = {
      {ADJUST_BON, 0, "Bonferroni", "Bonferroni Adjusted P-Value"},
      {ADJUST_SIDAK, 0, "Sidak", "Sidak Adjusted P-Value"},
      {ADJUST_BON, STEPDOWN_FREE, "StepdownBonferroni", "Step-Down Bonferroni Adjusted P-Value"},
      {ADJUST_SIDAK, STEPDOWN_FREE, "StepdownSidak", "Step-Down Sidak Adjusted P-Value"},
  };
  for (const Case& c : cases) {
    HandStep h({"A", "B", "C", "D"}, identity(4), kU4);
    h.mc.adjustment = c.adjustment;
    h.mc.stepdown_type = c.stepdown;
    ASSERT_EQ(write_survival_differences(&h.step.s), 0);
    const auto& t = only_table(h, "SurvivalDiff");
    ASSERT_EQ(t.rows, 6u);
    const auto* adj = t.column(c.name);
    ASSERT_NE(adj, nullptr) << c.name;
    EXPECT_EQ(adj->label, c.label);
    const std::vector<double> raw = t.column("Raw")->numbers;
    const int K = 6;
    auto single = [&](double p) { return c.adjustment == ADJUST_BON ? std::min(1.0, K * p) : 1 - std::pow(1 - p, K); };
    std::vector<double> want(K);
    if (c.stepdown == 0) {
      for (int r = 0; r < K; ++r) want[r] = single(raw[r]);
    } else {
      // Holm (and its Sidak form): the m-th smallest p against K - m + 1
      // comparisons, made monotone.
      std::vector<int> order(K);
      for (int r = 0; r < K; ++r) order[r] = r;
      std::sort(order.begin(), order.end(), [&](int a, int b) { return raw[a] < raw[b]; });
      double running = 0;
      for (int m = 0; m < K; ++m) {
        const double p = raw[order[m]], n = K - m;
        const double a = c.adjustment == ADJUST_BON ? std::min(1.0, n * p) : 1 - std::pow(1 - p, n);
        running = std::max(running, a);
        want[order[m]] = running;
      }
    }
    for (int r = 0; r < K; ++r) EXPECT_NEAR(adj->numbers[r], want[r], 1e-10) << c.name << " row " << r;
  }
}

TEST(SurvivalDiff, DunnettAgainstTheControl) {
  // Control C (quoted), V = I: the comparisons have correlation 1/2.
  const double u = 2.21 * std::sqrt(2.0);  // Dunnett's two-sided 5% point for 2 comparisons
  const std::vector<double> U = {u, 0.4, 0.0};
  HandStep h({"A", "B", "C"}, identity(3), U);
  h.mc.family = FAMILY_CONTROL;
  h.mc.control_kind = CONTROL_QUOTED;
  ControlLevelText quoted{1, "c"};  // matched case aside
  h.mc.control_levels = &quoted;
  h.mc.control_count = 1;
  ASSERT_EQ(write_survival_differences(&h.step.s), 0);
  EXPECT_EQ(h.mc.control_index, 2);
  const auto& t = only_table(h, "SurvivalDiff");
  ASSERT_EQ(t.rows, 2u);
  const auto* adj = t.column("Dunnett");
  ASSERT_NE(adj, nullptr);
  EXPECT_EQ(adj->label, "Dunnett Adjusted P-Value");
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(t.columns[0].texts[r], h.names[r]);
    EXPECT_EQ(t.columns[1].texts[r], "C");
    const double z = U[r] / std::sqrt(2.0);
    EXPECT_NEAR(t.column("ChiSq")->numbers[r], z * z, 1e-12);
    EXPECT_NEAR(adj->numbers[r], max_abs_upper(std::fabs(z), 2, 0.5), 1e-5);
  }
  // Dunnett's table (two-sided, infinite df, two comparisons): 2.21 at 5%.
  EXPECT_NEAR(adj->numbers[0], 0.05, 1.5e-3);
}

TEST(SurvivalDiff, ControlFirstLastAndUnmatched) {
  struct Case {
    int32_t kind;
    const char* quoted;
    int control;
    bool warned;
  };
  const Case cases[] = {
      {CONTROL_NONE, nullptr, 0, false}, {CONTROL_FIRST, nullptr, 0, false}, {CONTROL_LAST, nullptr, 2, false},
      {CONTROL_QUOTED, " b ", 1, false},  // blanks around the quoted text are not part of it
      {CONTROL_QUOTED, "Z", 0, true},
  };
  for (const Case& c : cases) {
    HandStep h({"A", "B", "C"}, identity(3), {0.0, 1.0, 2.0});
    h.mc.family = FAMILY_CONTROL;
    h.mc.control_kind = c.kind;
    std::string text = c.quoted ? c.quoted : "";
    // The statement keeps the text without its leading and trailing blanks.
    const size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
    text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
    ControlLevelText quoted{static_cast<int16_t>(text.size()), text.c_str()};
    if (c.quoted) {
      h.mc.control_levels = &quoted;
      h.mc.control_count = 1;
    }
    h.step.host.take_log();
    ASSERT_EQ(write_survival_differences(&h.step.s), 0);
    const auto& t = only_table(h, "SurvivalDiff");
    ASSERT_EQ(t.rows, 2u);
    std::vector<std::string> want_first;
    for (int i = 0; i < 3; ++i)
      if (i != c.control) want_first.push_back(h.names[i]);
    EXPECT_EQ(t.columns[0].texts, want_first) << c.kind;
    EXPECT_EQ(t.columns[1].texts, std::vector<std::string>(2, h.names[c.control]));
    const std::string log = h.step.host.take_log();
    EXPECT_EQ(log.find("control level does not match") != std::string::npos, c.warned) << log;
    if (c.kind == CONTROL_QUOTED) {
      EXPECT_EQ(h.mc.control_index, c.control);
    }
  }
}

TEST(SurvivalDiff, NoVarianceGivesMissingChiSquareAndPValues) {
  // Levels B and C carry no information: their difference has no variance.
  std::vector<double> V(6, 0.0);
  V[packed(0, 0)] = 2.0;
  HandStep h({"A", "B", "C"}, V, {1.0, 0.0, 0.0});
  h.mc.adjustment = ADJUST_BON;
  ASSERT_EQ(write_survival_differences(&h.step.s), 0);
  const auto& t = only_table(h, "SurvivalDiff");
  ASSERT_EQ(t.rows, 3u);
  EXPECT_NEAR(t.column("ChiSq")->numbers[0], 0.5, 1e-12);
  EXPECT_TRUE(is_host_missing(t.column("ChiSq")->numbers[2]));
  EXPECT_TRUE(is_host_missing(t.column("Raw")->numbers[2]));
  EXPECT_TRUE(is_host_missing(t.column("Bonferroni")->numbers[2]));
  // Two comparisons remain in the family.
  EXPECT_NEAR(t.column("Bonferroni")->numbers[0], std::min(1.0, 2 * chisq1_upper(0.5)), 1e-10);
}

TEST(SurvivalDiff, SingleSampleShowsNothing) {
  HandStep h({"A"}, identity(1), {0.0});
  h.test.design_kind = DESIGN_SINGLE;
  EXPECT_EQ(write_survival_differences(&h.step.s), 112);
  EXPECT_GE(h.step.s.step_rc, 112);
  EXPECT_TRUE(h.step.tables("SurvivalDiff").empty());
}

TEST(SurvivalDiff, StepdownReportWritesTheSubsets) {
  HandStep h({"A", "B", "C"}, identity(3), {0.0, 3.0, 1.0});
  h.mc.adjustment = ADJUST_BON;
  h.mc.stepdown_type = STEPDOWN_FREE;
  h.mc.stepdown_report = 1;
  ASSERT_EQ(write_survival_differences(&h.step.s), 0);
  const auto& s = only_table(h, "Subsets");
  EXPECT_EQ(s.template_path, "Anls.Fitmod.Subsets");
  // Free step-down over 3 comparisons: subsets of 3, 2 and 1, tested in
  // the order of the raw p-values: (A,B) |z| = 2.12, (B,C) 1.41, (A,C) 0.71.
  ASSERT_EQ(s.rows, 3u);
  std::vector<std::string> names;
  for (const auto& c : s.columns) names.push_back(c.name);
  const std::vector<std::string> want = {"Subset", "Step", "Comparison", "Size", "Cmp1", "Cmp2", "Cmp3", "pEval"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(s.column("Subset")->numbers, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(s.column("Step")->numbers, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(s.column("Comparison")->numbers, (std::vector<double>{1, 3, 2}));
  EXPECT_EQ(s.column("Size")->numbers, (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(s.column("Cmp1")->numbers, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(s.column("Cmp2")->numbers, (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(s.column("Cmp3")->numbers, (std::vector<double>{1, 1, 0}));
  // Bonferroni over the subset: its size times the raw p of the step's comparison.
  EXPECT_NEAR(s.column("pEval")->numbers[0], std::min(1.0, 3 * chisq1_upper(4.5)), 1e-10);
  EXPECT_NEAR(s.column("pEval")->numbers[1], std::min(1.0, 2 * chisq1_upper(2.0)), 1e-10);
  EXPECT_NEAR(s.column("pEval")->numbers[2], chisq1_upper(0.5), 1e-10);
}

}  // namespace
}  // namespace differences_test
