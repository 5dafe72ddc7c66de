// The adjustment extension `vqadjsim`, loaded through the kernel: adjusted
// p-values against formulas computed here, published critical values
// (Harter 1960 for the studentized range, Dunnett 1955 for comparisons with
// a control, both with infinite degrees of freedom), hand-worked step-down
// orders, and simulation within Monte Carlo error of the exact values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hostif/ext/vqadjsim.h"
#include "support/host/host_access.h"
#include "tests/common/test_host.h"

namespace {

double upper(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

// Packed lower triangle of a dense symmetric matrix.
std::vector<double> packed(const std::vector<std::vector<double>>& M) {
  std::vector<double> p;
  for (size_t i = 0; i < M.size(); ++i)
    for (size_t j = 0; j <= i; ++j) p.push_back(M[i][j]);
  return p;
}
std::vector<std::vector<double>> identity(int n) {
  std::vector<std::vector<double>> M(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) M[i][i] = 1.0;
  return M;
}

struct Outcome {
  std::vector<double> p;  // adjusted p-values
  int32_t kind = -9, exact = -9, severity = -9, results = -9;
  double samples = 0.0;
};

class AdjSim : public ::testing::Test {
 protected:
  censurv_test::TestHost host;
  VqAdjSim* ext = nullptr;
  void SetUp() override {
    ext = reinterpret_cast<VqAdjSim*>(g_kernel->ops->load_extension(g_kernel, u"vqadjsim", 8, 0));
    ASSERT_NE(ext, nullptr);
  }
  void TearDown() override {
    if (ext) ext->base.release(&ext->base);
  }
  AdjSettings base(int levels, int code, int family, const std::vector<double>& V, const std::vector<double>& U) {
    AdjSettings s{};
    s.one = 1;
    s.levels = levels;
    s.adjustment = code;
    s.family = family;
    s.covariance = V.data();
    s.scores = U.data();
    s.alpha = 0.05;
    s.acc = 0.005;
    s.eps = 0.01;
    s.timeinc = 30;
    s.missing = std::numeric_limits<double>::quiet_NaN();
    return s;
  }
  Outcome run(const AdjSettings& s) {
    Outcome r;
    AdjInstance* in = ext->create_instance(ext, &s, 0);
    EXPECT_NE(in, nullptr);
    uint32_t st = in->prepare(in);
    if (st == 0) st = s.adjustment == ADJ_CODE_SIMULATE ? in->simulate(in) : in->compute(in);
    in->get_attribute(in, ADJ_ATTR_CORRELATION, &r.kind, 0);
    in->get_attribute(in, ADJ_ATTR_EXACT, &r.exact, 0);
    in->get_attribute(in, ADJ_ATTR_SEVERITY, &r.severity, 0);
    in->get_attribute(in, ADJ_ATTR_RESULTS, &r.results, 0);
    in->get_attribute(in, ADJ_ATTR_SAMPLES, &r.samples, 0);
    const double* p = nullptr;
    in->get_attribute(in, ADJ_ATTR_PVALUES, &p, 0);
    if (p) r.p.assign(p, p + r.results);
    in->destroy(&in);
    EXPECT_EQ(in, nullptr);
    return r;
  }
};

// Three uncorrelated levels with unequal variances: the single-step
// methods whose p-value is a closed formula of the raw p.
TEST_F(AdjSim, ClosedFormMethodsMatchTheirFormulas) {
  auto M = identity(3);
  M[1][1] = 2.0;
  M[2][2] = 3.0;
  const auto V = packed(M);
  const std::vector<double> U = {2.0, -1.0, 0.5};
  // Pairs in order (1,2), (1,3), (2,3).
  const double z[3] = {3.0 / std::sqrt(3.0), 1.5 / 2.0, -1.5 / std::sqrt(5.0)};
  struct Case {
    int code;
    const char* what;
  };
  for (Case c : {Case{ADJ_CODE_NONE, "raw"}, Case{ADJ_CODE_BONFERRONI, "bon"}, Case{ADJ_CODE_SIDAK, "sidak"},
                 Case{ADJ_CODE_SMM, "smm"}, Case{ADJ_CODE_SCHEFFE, "scheffe"}}) {
    Outcome r = run(base(3, c.code, ADJ_FAMILY_ALL_PAIRS, V, U));
    ASSERT_EQ(r.p.size(), 3u) << c.what;
    EXPECT_EQ(r.kind, ADJ_UNCORRELATED_UNBALANCED) << c.what;
    for (int k = 0; k < 3; ++k) {
      const double raw = 2.0 * upper(std::fabs(z[k]));
      double want = raw;
      if (c.code == ADJ_CODE_BONFERRONI) want = std::min(1.0, 3.0 * raw);
      if (c.code == ADJ_CODE_SIDAK || c.code == ADJ_CODE_SMM) want = 1.0 - std::pow(1.0 - raw, 3.0);
      if (c.code == ADJ_CODE_SCHEFFE) want = std::exp(-0.5 * z[k] * z[k]);  // χ²(2) tail, rank 2
      EXPECT_NEAR(r.p[k], want, 1e-12) << c.what << " k=" << k;
    }
  }
}

// Tukey with balanced uncorrelated levels: a range equal to Harter's 5%
// point q(k, ∞) gives an adjusted p of 0.05.
TEST_F(AdjSim, TukeyMatchesPublishedStudentizedRangePoints) {
  struct Case {
    int k;
    double q05;
  };
  for (Case c : {Case{3, 3.314}, Case{4, 3.633}, Case{5, 3.858}, Case{10, 4.474}}) {
    const auto V = packed(identity(c.k));
    std::vector<double> U(c.k, 0.0);
    U[0] = c.q05;  // z = q/√2 for the pair (1, 2): the range statistic is q
    Outcome r = run(base(c.k, ADJ_CODE_FAMILY, ADJ_FAMILY_ALL_PAIRS, V, U));
    ASSERT_FALSE(r.p.empty());
    EXPECT_EQ(r.kind, ADJ_UNCORRELATED_BALANCED);
    EXPECT_EQ(r.exact, 1);
    EXPECT_NEAR(r.p[0], 0.05, 0.0006) << "k=" << c.k;  // table given to 3 decimals
  }
}

// Dunnett against a control, balanced: the published 5% points (infinite df).
TEST_F(AdjSim, DunnettMatchesPublishedCriticalValues) {
  struct Case {
    int treatments;
    char side;
    double c05;
  };
  for (Case c : {Case{2, 'B', 2.212}, Case{3, 'B', 2.349}, Case{4, 'B', 2.442}, Case{2, 'U', 1.916},
                 Case{3, 'U', 2.062}, Case{4, 'U', 2.160}}) {
    const int L = c.treatments + 1;
    const auto V = packed(identity(L));
    std::vector<double> U(L, 0.0);
    U[1] = c.c05 * std::sqrt(2.0);
    AdjSettings s = base(L, ADJ_CODE_FAMILY, ADJ_FAMILY_CONTROL, V, U);
    s.side = static_cast<uint8_t>(c.side);
    Outcome r = run(s);
    ASSERT_FALSE(r.p.empty());
    EXPECT_EQ(r.exact, 1);
    // Comparison 0 is level 2 against the control (level 1).
    EXPECT_NEAR(r.p[0], 0.05, 0.0008) << c.treatments << c.side;
  }
}

// Step-down by hand: Holm (FREE) multiplies the ordered raw p-values by
// 3, 2, 1; with three levels, the logical constraints (Shaffer) leave one
// hypothesis possible after the first rejection, so the multipliers are 3, 1, 1.
TEST_F(AdjSim, StepdownBonferroniFreeAndLogicalByHand) {
  const auto V = packed(identity(3));
  const std::vector<double> U = {0.0, 3.2, 1.2};
  // Pairs (1,2), (1,3), (2,3): |z| = 3.2/√2, 1.2/√2, 2.0/√2.
  const double raw[3] = {2 * upper(3.2 / std::sqrt(2.0)), 2 * upper(1.2 / std::sqrt(2.0)),
                         2 * upper(2.0 / std::sqrt(2.0))};
  // Order: (1,2) first, then (2,3), then (1,3).
  AdjSettings s = base(3, ADJ_CODE_BONFERRONI, ADJ_FAMILY_ALL_PAIRS, V, U);
  s.stepdown_type = ADJ_STEPDOWN_FREE;
  Outcome f = run(s);
  ASSERT_EQ(f.p.size(), 3u);
  const double h0 = 3 * raw[0], h2 = std::max(h0, 2 * raw[2]), h1 = std::max(h2, raw[1]);
  EXPECT_NEAR(f.p[0], h0, 1e-12);
  EXPECT_NEAR(f.p[2], h2, 1e-12);
  EXPECT_NEAR(f.p[1], std::min(1.0, h1), 1e-12);
  s.stepdown_type = ADJ_STEPDOWN_LOGICAL;
  Outcome l = run(s);
  ASSERT_EQ(l.p.size(), 3u);
  EXPECT_NEAR(l.p[0], h0, 1e-12);
  EXPECT_NEAR(l.p[2], std::max(h0, raw[2]), 1e-12);
  EXPECT_NEAR(l.p[1], std::max({h0, raw[2], raw[1]}), 1e-12);
}

// Correlated scores (a log-rank-like covariance whose rows sum to 0): the
// integrated family p-values agree with a large simulation within its error.
TEST_F(AdjSim, SimulationAgreesWithExactWithinMonteCarloError) {
  // V = diag(a) - a a'/Σa, a = (1, 2, 3, 4): singular, rank 3.
  const double a[4] = {1, 2, 3, 4};
  std::vector<std::vector<double>> M(4, std::vector<double>(4));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) M[i][j] = (i == j ? a[i] : 0.0) - a[i] * a[j] / 10.0;
  const auto V = packed(M);
  const std::vector<double> U = {-1.5, 0.2, -0.4, 1.7};
  for (int family : {ADJ_FAMILY_ALL_PAIRS, ADJ_FAMILY_CONTROL}) {
    Outcome exact = run(base(4, ADJ_CODE_FAMILY, family, V, U));
    AdjSettings s = base(4, ADJ_CODE_SIMULATE, family, V, U);
    s.nsamp = 40000;
    s.seed = 12345;
    Outcome sim = run(s);
    ASSERT_EQ(exact.p.size(), sim.p.size());
    EXPECT_EQ(sim.samples, 40000.0);
    for (size_t k = 0; k < exact.p.size(); ++k) {
      const double se = std::sqrt(std::max(exact.p[k] * (1 - exact.p[k]), 1e-4) / 40000.0);
      EXPECT_NEAR(sim.p[k], exact.p[k], 4.5 * se + 2e-5) << "family " << family << " k=" << k;
    }
  }
}

// Without NSAMP the number of draws follows from ACC and EPS.
TEST_F(AdjSim, SampleSizeFromAccuracy) {
  const auto V = packed(identity(3));
  const std::vector<double> U = {0.0, 1.0, 2.0};
  AdjSettings s = base(3, ADJ_CODE_SIMULATE, ADJ_FAMILY_ALL_PAIRS, V, U);
  s.seed = 7;
  Outcome r = run(s);
  const double z = 2.5758293035489004;  // Φ⁻¹(0.995)
  EXPECT_EQ(r.samples, std::ceil(0.05 * 0.95 * (z / 0.005) * (z / 0.005)));
  EXPECT_EQ(r.p.size(), 3u);
}

TEST_F(AdjSim, BadInputWarnsAndGivesNoResults) {
  const auto V = packed(identity(1));
  const std::vector<double> U = {0.0};
  Outcome r = run(base(1, ADJ_CODE_BONFERRONI, ADJ_FAMILY_ALL_PAIRS, V, U));
  EXPECT_EQ(r.severity, 3);
  EXPECT_EQ(r.results, 0);
  EXPECT_TRUE(r.p.empty());
  // A level with zero variance: its comparisons get missing p-values.
  auto M = identity(3);
  M[2][2] = 0.0;
  M[1][1] = 0.0;
  const auto V2 = packed(M);
  const std::vector<double> U2 = {0.0, 1.0, 1.0};
  Outcome z = run(base(3, ADJ_CODE_BONFERRONI, ADJ_FAMILY_ALL_PAIRS, V2, U2));
  ASSERT_EQ(z.p.size(), 3u);
  EXPECT_TRUE(std::isnan(z.p[2]));                                // (2,3): no variance
  EXPECT_NEAR(z.p[0], std::min(1.0, 2 * 2 * upper(1.0)), 1e-12);  // two comparisons remain
}

}  // namespace
