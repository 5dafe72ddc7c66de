// ADJUST=SIMULATE with a fixed seed: the SimDetails factoid and the
// SimResults table (structure, the methods' critical values against their
// formulas and Harter's table, the simulated estimate within its Monte
// Carlo error), the simulated p-values against the exact Tukey values, the
// SubsetSim table of a simulated step-down, and the seed rules.
#include <cmath>
#include <cstdlib>
#include <map>

#include "procedure/differences/survival_differences.h"
#include "support/host/host_access.h"
#include "tests/procedure/differences/differences_fixture.h"

namespace differences_test {
namespace {

const std::vector<double> kU4 = {0.0, 3.633, 1.2, -0.7};

std::map<std::string, std::string> factoid(const char* name) {
  std::map<std::string, std::string> out;
  for (auto& [n, items] : halvex::output_inspect_factoids())
    if (n == name)
      for (auto& [label, value] : items) out[label] = value;
  return out;
}

// Samples for a half-width ACC with confidence 1 - EPS (Edwards and Berry).
double samples_for(double alpha, double acc, double eps) {
  const double z = normal_q(1 - eps / 2);
  return std::ceil(alpha * (1 - alpha) * (z / acc) * (z / acc));
}

TEST(SimulationReports, TukeyFamilyWithReport) {
  HandStep h({"A", "B", "C", "D"}, identity(4), kU4);
  h.mc.adjustment = ADJUST_SIMULATE;
  h.mc.simulate_report = 1;
  h.mc.seed = 4711;
  ASSERT_EQ(write_survival_differences(&h.step.s), 0);
  const double n = samples_for(0.05, 0.005, 0.01);

  // SimDetails.
  auto f = factoid("SimDetails");
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(std::stod(f["Sample Size"]), n);
  EXPECT_EQ(std::stod(f["Number of Samples"]), n);
  EXPECT_EQ(f["Comparison Type"], "All Pairwise Comparisons");
  EXPECT_NEAR(std::stod(f["Target Alpha"]), 0.05, 1e-12);
  // The radius: z(1 - EPS/2) times the standard error of the simulated estimate.
  const double radius = std::stod(f["Accuracy Radius"]);
  EXPECT_NEAR(radius, normal_q(0.995) * std::sqrt(0.05 * 0.95 / n), 2e-4);
  EXPECT_NE(f["Accuracy Confidence"].find("99"), std::string::npos);

  // SimResults: exact for balanced uncorrelated comparisons (no limits).
  auto tabs = h.step.tables("SimResults");
  ASSERT_EQ(tabs.size(), 1u);
  const auto& t = tabs[0];
  EXPECT_EQ(t.template_path, "Anls.Fitmod.SimResults");
  EXPECT_EQ(t.label, "Simulation Results");
  EXPECT_EQ(t.column("LowerCL"), nullptr);
  const std::vector<std::string> methods = {"Simulated", "Tukey", "Bonferroni", "Sidak", "GT-2", "Scheffe", "Z"};
  ASSERT_EQ(t.column("Method")->texts, methods);
  const auto& q = t.column("Quantile")->numbers;
  const auto& a = t.column("Alpha")->numbers;
  // Harter: the 5% point of the range of 4 normals is 3.633, for |z| divided by sqrt 2.
  EXPECT_NEAR(q[1], 3.633 / std::sqrt(2.0), 1e-3);
  EXPECT_NEAR(a[1], 0.95, 1e-4);
  const int K = 6;
  EXPECT_NEAR(q[2], normal_q(1 - 0.05 / (2 * K)), 1e-6);
  EXPECT_NEAR(q[3], normal_q(1 - (1 - std::pow(0.95, 1.0 / K)) / 2), 1e-6);
  EXPECT_NEAR(q[6], normal_q(0.975), 1e-6);
  // Every Alpha is the exact coverage of its quantile.
  for (size_t r = 0; r < q.size(); ++r) EXPECT_NEAR(a[r], 1 - range_upper(q[r] * std::sqrt(2.0), 4), 1e-5) << r;
  // The simulated quantile covers 95% within its accuracy radius.
  EXPECT_LE(std::fabs(a[0] - 0.95), radius);

  // The simulated adjusted p-values lie within Monte Carlo error of Tukey's.
  auto d = h.step.tables("SurvivalDiff");
  ASSERT_EQ(d.size(), 1u);
  const auto* sim = d[0].column("Simulate");
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->label, "Simulated Adjusted P-Value");
  int r = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j, ++r) {
      const double exact = range_upper(std::fabs(kU4[i] - kU4[j]), 4);
      const double se = std::sqrt(exact * (1 - exact) / n);
      EXPECT_LE(std::fabs(sim->numbers[r] - exact), 4 * se + 1e-12) << r;
    }
}

TEST(SimulationReports, UnbalancedAllPairsAreSimulatedWithLimits) {
  // Unequal variances: the differences of all pairs have no exact
  // distribution here (Tukey-Kramer), so each level comes with its limits.
  std::vector<double> V(10, 0.0);
  V[packed(0, 0)] = 1.0, V[packed(1, 1)] = 2.0, V[packed(2, 2)] = 0.5, V[packed(3, 3)] = 3.0;
  HandStep h({"A", "B", "C", "D"}, V, {0.0, 2.5, -1.0, 1.0});
  h.mc.adjustment = ADJUST_SIMULATE;
  h.mc.simulate_report = 1;
  h.mc.seed = 99;
  h.mc.nsamp = 20000;
  ASSERT_EQ(write_survival_differences(&h.step.s), 0);
  auto tabs = h.step.tables("SimResults");
  ASSERT_EQ(tabs.size(), 1u);
  const auto& t = tabs[0];
  auto f = factoid("SimDetails");
  EXPECT_EQ(f["Comparison Type"], "All Pairwise Comparisons");
  EXPECT_EQ(std::stod(f["Number of Samples"]), 20000);
  const auto* lower = t.column("LowerCL");
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(t.column("Method")->texts[1], "Tukey-Kramer");
  const auto& a = t.column("Alpha")->numbers;
  const auto& u = t.column("UpperCL")->numbers;
  const double z = normal_q(0.995);
  for (size_t r = 0; r < a.size(); ++r) {
    // Limits: Alpha -+ z(1 - EPS/2) sqrt(Alpha (1 - Alpha) / n), clamped to [0, 1].
    const double w = z * std::sqrt(a[r] * (1 - a[r]) / 20000);
    EXPECT_NEAR(lower->numbers[r], std::max(0.0, a[r] - w), 1e-9) << r;
    EXPECT_NEAR(u[r], std::min(1.0, a[r] + w), 1e-9) << r;
  }
  // The simulated quantile covers 95%; Bonferroni's quantile covers at least that.
  EXPECT_NEAR(a[0], 0.95, 1e-3);
  EXPECT_GE(a[2], 0.95 - (u[2] - a[2]));
}

TEST(SimulationReports, SimulatedStepdownReportWritesSubsetSim) {
  HandStep h({"A", "B", "C"}, identity(3), {0.0, 3.0, 1.0});
  h.mc.adjustment = ADJUST_SIMULATE;
  h.mc.stepdown_type = STEPDOWN_FREE;
  h.mc.stepdown_report = 1;
  h.mc.seed = 12345;
  h.mc.nsamp = 4000;
  ASSERT_EQ(write_survival_differences(&h.step.s), 0);
  auto d = h.step.tables("SurvivalDiff");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_NE(d[0].column("StepdownSimulate"), nullptr);
  auto s = h.step.tables("SubsetSim");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].template_path, "Anls.Fitmod.SubsetSim");
  std::vector<std::string> names;
  for (const auto& c : s[0].columns) names.push_back(c.name);
  const std::vector<std::string> want = {"Subset", "Step",  "Cmp1",   "Cmp2", "Cmp3", "tObs",
                                         "Simple", "AvgCV", "AvgCV2", "pBon", "AdjP", "SEAdjP"};
  EXPECT_EQ(names, want);
  ASSERT_EQ(s[0].rows, 3u);
  // The statistic of each step: |z| of (A,B), then (B,C), then (A,C).
  const std::vector<double> tobs = {3 / std::sqrt(2.0), 2 / std::sqrt(2.0), 1 / std::sqrt(2.0)};
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(s[0].column("tObs")->numbers[r], tobs[r], 1e-12);
  // The first step's simulated p lies within its standard error of the
  // exact range probability.
  const double exact = range_upper(3.0, 3);
  const double se = s[0].column("SEAdjP")->numbers[0];
  EXPECT_LE(std::fabs(s[0].column("Simple")->numbers[0] - exact), 4 * se);
}

// The macro variable "_testthreadlsmsim" forces the grid path when it is set
// and not 0 or missing; the SimDetails factoid then shows the grid item.
TEST(SimulationReports, GridMacroForcesTheGridPath) {
  struct Case {
    const char* value;  // null: the macro variable is not set
    bool grid;
  };
  const Case cases[] = {{nullptr, false}, {"0", false}, {".", false}, {"1", true}};
  for (const Case& c : cases) {
    HandStep h({"A", "B", "C"}, identity(3), {0.0, 1.0, 2.0});
    h.mc.adjustment = ADJUST_SIMULATE;
    h.mc.simulate_report = 1;
    h.mc.seed = 99;
    h.mc.nsamp = 200;
    if (c.value != nullptr) host_set_macro_var("_testthreadlsmsim", c.value);
    ASSERT_EQ(write_survival_differences(&h.step.s), 0);
    auto f = factoid("SimDetails");
    ASSERT_FALSE(f.empty()) << (c.value ? c.value : "unset");
    EXPECT_EQ(f.count("Grid Size"), c.grid ? 1u : 0u) << (c.value ? c.value : "unset");
    EXPECT_EQ(h.step.tables("SimResults").size(), 1u);
  }
}

TEST(SimulationReports, SeedFromTheClockSetsSysrandom) {
  for (int32_t seed : {0, 12345}) {
    HandStep h({"A", "B", "C"}, identity(3), {0.0, 1.0, 2.0});
    h.mc.adjustment = ADJUST_SIMULATE;
    h.mc.seed = seed;
    h.mc.nsamp = 200;
    ASSERT_EQ(write_survival_differences(&h.step.s), 0);
    const char* v = host_get_macro_var("SYSRANDOM");
    ASSERT_NE(v, nullptr);
    const long used = std::strtol(v, nullptr, 10);
    if (seed > 0) {
      EXPECT_EQ(used, seed);
    } else {
      EXPECT_GE(used, 1);
      EXPECT_LE(used, 2147483646);
    }
  }
}

}  // namespace
}  // namespace differences_test
