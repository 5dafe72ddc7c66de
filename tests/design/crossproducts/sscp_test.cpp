// Crossproducts of a levelized design over a small data set: X'WX and X'Wy
// against sums written out in the test, the sweep against the normal
// equations solved here, and the EFFECT-statement error paths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "design/constructed/constructed_options.h"
#include "design/constructed/statement_entries.h"
#include "design/crossproducts/crossproducts.h"
#include "design/records/effect_spec.h"
#include "support/kernels/dense_kernels.h"
#include "tests/design/design_fixture.h"
#include "tests/design/effect_statement.h"

namespace {

using design_test::DesignWorld;
using design_test::EffectStatement;

// g: CLASS (a, b); x continuous; y response; f frequency.
const char* kData =
    "g,x,y,f\n"
    "a,1,2,1\n"
    "b,2,3,2\n"
    "a,4,7,1\n"
    "b,5,4,3\n"
    "a,3,.,1\n";

struct Obs {
  int g;
  double x, y, f;
};
const Obs kObs[] = {{0, 1, 2, 1}, {1, 2, 3, 2}, {0, 4, 7, 1}, {1, 5, 4, 3}};  // y missing: left out

// Effects Intercept, g, x under reduced-rank effect coding (g = a: 1, b: -1).
void bind(DesignWorld& w, std::vector<EffectSpec>& specs, std::vector<int32_t>& codes) {
  w.list({"g"}, {"x"});
  codes = {0, 0};
  specs.assign(2, EffectSpec{});
  specs[0].crossed = {1, 1, &codes[0]};
  specs[1].continuous = {1, 1, &codes[1]};
  specs[0].next = &specs[1];
  OptionEntry& e = w.head()->entries[3];
  e.items = &specs[0];
  e.count = 2;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 1), 0);
  w.design().flags |= DESIGN_RAW_CONTINUOUS;
  w.extras({"y"});
  w.frequency("f");
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
}

TEST(Crossproducts, FrequencyWeightedSscpAndItsSweep) {
  censurv_test::TestHost host;
  DesignWorld w(kData);
  std::vector<EffectSpec> specs;
  std::vector<int32_t> codes;
  bind(w, specs, codes);
  LevelContext& c = w.context();
  ASSERT_EQ(w.design().total_columns, 3);
  ASSERT_NE(c.interface_block.services[0], nullptr);  // the six entries are registered
  ASSERT_NE(c.interface_block.services[5], nullptr);

  // Direct sums over the usable observations: rows (1, ±1, x | y), weight f.
  double S[4][4] = {};
  for (const Obs& o : kObs) {
    const double row[4] = {1, o.g == 0 ? 1.0 : -1.0, o.x, o.y};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) S[i][j] += o.f * row[i] * row[j];
  }
  const double* raw = static_cast<double*>(sscp_cache_get(&c, SSCP_RAW, 0, nullptr));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(c.rows_accumulated, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_NEAR(raw[packed_index(i, j)], S[i][j], 1e-12) << i << "," << j;
  EXPECT_EQ(sscp_cache_get(&c, SSCP_RAW, 0, nullptr), raw);  // cached

  // Normal equations X'WX b = X'Wy by Gauss-Jordan elimination here.
  double a[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a[i][j] = S[i][j];
    a[i][3] = S[i][3];
  }
  for (int k = 0; k < 3; ++k) {
    const double p = a[k][k];
    for (int j = 0; j < 4; ++j) a[k][j] /= p;
    for (int i = 0; i < 3; ++i)
      if (i != k) {
        const double m = a[i][k];
        for (int j = 0; j < 4; ++j) a[i][j] -= m * a[k][j];
      }
  }
  const double* b = static_cast<double*>(sscp_cache_get(&c, SSCP_CROSS, 0, nullptr));
  ASSERT_NE(b, nullptr);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(b[j], a[j][3], 1e-10) << j;
  // The swept response block is the residual sum of squares y'Wy - b'X'Wy.
  double sse = S[3][3];
  for (int j = 0; j < 3; ++j) sse -= a[j][3] * S[j][3];
  const double* swept_y = static_cast<double*>(sscp_cache_get(&c, SSCP_SWEPT_RESPONSE, 0, nullptr));
  EXPECT_NEAR(swept_y[0], sse, 1e-10);
  const double* diff = static_cast<double*>(sscp_cache_get(&c, SSCP_RESPONSE_DIFFERENCE, 0, nullptr));
  EXPECT_NEAR(diff[0], S[3][3] - sse, 1e-10);

  // Solve: L = (0, 1, 0) gives b_g; its variance factor is [(X'WX)^-1]_gg.
  const double L[3] = {0, 1, 0};
  SscpLinearRequest request{1, L};
  SscpSolveResult* r = sscp_solve_callback(&c, &request, 0, "edsv");
  ASSERT_NE(r->estimates, nullptr);
  EXPECT_NEAR(r->estimates[0], a[1][3], 1e-10);
  EXPECT_EQ(r->rank, 1);
  const double* swept = static_cast<double*>(sscp_cache_get(&c, SSCP_SWEPT, 0, nullptr));
  EXPECT_NEAR(r->variance[0], swept[packed_index(1, 1)], 1e-14);
  EXPECT_NEAR(r->hypothesis[0], a[1][3] * a[1][3] / swept[packed_index(1, 1)], 1e-9);

  // The Cholesky root reproduces the raw SSCP: L L' = S.
  const double* root = static_cast<double*>(sscp_cache_get(&c, SSCP_CHOLESKY, 0, nullptr));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0;
      for (int k = 0; k <= j; ++k) s += root[packed_index(i, k)] * root[packed_index(j, k)];
      EXPECT_NEAR(s, S[i][j], 1e-9) << i << "," << j;
    }
  sscp_cache_get(&c, SSCP_FREE, 0, nullptr);
  EXPECT_EQ(c.interface_block.leading, 0);
}

TEST(Crossproducts, ObservationsOfUnusableWeightStayOut) {
  censurv_test::TestHost host;
  // Intercept only, response y, weights 1, 5, -1, 1: the third observation
  // is left out, so 3 rows with sums of weights 7, of w y 1 + 10 + 4 = 15
  // and of w y^2 1 + 20 + 16 = 37.
  DesignWorld w("w,y\n1,1\n5,2\n-1,3\n1,4\n");
  w.list({}, {});
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), 3, 0, 0), 0);  // an empty effect list
  w.extras({"y"});
  DesignVariable weight{};
  weight.info = w.info("w");
  w.context().weight_vars = &weight;
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  ASSERT_EQ(w.design().total_columns, 1);
  const double* raw = static_cast<double*>(sscp_cache_get(&w.context(), SSCP_RAW, 0, nullptr));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(w.context().rows_accumulated, 3);
  EXPECT_EQ(raw[packed_index(0, 0)], 7.0);
  EXPECT_EQ(raw[packed_index(1, 0)], 15.0);
  EXPECT_EQ(raw[packed_index(1, 1)], 37.0);
  sscp_cache_get(&w.context(), SSCP_FREE, 0, nullptr);
}

TEST(Crossproducts, IdenticalColumnsLeaveTheSecondPivotUnswept) {
  // Packed 3 x 3: columns 0 and 1 identical, response 2.
  double A[6] = {4, 4, 4, 2, 2, 5};
  char flags[3] = {'0', '0', '0'};
  double work[3], links[9] = {};
  int32_t swept[2] = {};
  SscpSweepRecord r{nullptr, 3, links, swept, 1e-8};
  EXPECT_EQ(sweep_pivot(A, 0, 3, flags, work, 1e-9, &r), 1);
  EXPECT_EQ(sweep_pivot(A, 1, 3, flags, work, 4 * 1.110223024625157e-09, &r), 0);
  EXPECT_EQ(flags[1], '0');
  EXPECT_EQ(A[packed_index(1, 0)], 0.0);
  EXPECT_EQ(A[packed_index(1, 1)], 0.0);
  EXPECT_EQ(A[packed_index(2, 1)], 0.0);
  EXPECT_EQ(links[0 * 3 + 1], 1.0);                // the link of column 1 to column 0
  EXPECT_NEAR(A[packed_index(2, 0)], 0.5, 1e-15);  // b = 2 / 4
  EXPECT_NEAR(A[packed_index(2, 2)], 5 - 1, 1e-15);
}

TEST(ConstructedBuild, StatementsMakeRecordsAndRefuseBadDefinitions) {
  censurv_test::TestHost host;
  DesignWorld w("g,x,y\na,1,2\nb,2,3\n");
  w.list({"g"}, {});
  const int x = w.number("x"), y = w.number("y"), g = w.number("g");
  struct Case {
    const char* what;
    int type;
    std::vector<int32_t> vars;
    int degree;
    int rc, status;
    std::vector<std::string> names;
    const char* log;
  };
  const Case cases[] = {
      {"empty list", 4, {}, 2, 1, 3000, {}, "has no variables"},
      {"polynomial x y degree 2", 4, {x, y}, 2, 0, 0, {"x", "y", "x^2", "x*y", "y^2"}, ""},
      {"polynomial with a CLASS variable", 4, {x, g}, 2, 1, 1012, {}, "cannot contain CLASS"},
      {"lag without a time variable", 5, {g}, 1, 1, 1012, {}, "No time variable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDesign& d = w.design();
    d = ModelDesign{};
    ASSERT_EQ(design_build(&d, w.ds(), 1, 2, w.head(), -1, 0, 0), 0);
    d.constructed_built = 0;
    EffectStatement s("E", c.type, c.vars);
    s.entries[15].given = 1;
    s.entries[15].number = c.degree;
    w.head()->next = &s.node;
    host.take_log();
    EXPECT_EQ(design_build_constructed_effects(&d, w.ds()), c.rc);
    EXPECT_EQ(d.status, c.status);
    EXPECT_NE(host.take_log().find(c.log), std::string::npos);
    std::vector<std::string> names;
    for (int k = 0; c.rc == 0 && k < d.constructed_count; ++k)
      names.emplace_back(d.constructed[k].name, static_cast<size_t>(d.constructed[k].name_length));
    EXPECT_EQ(names, c.names);
    w.head()->next = nullptr;
  }
}

TEST(ConstructedPrepare, StandardizedPolynomialCountsOnlyFrequenciesOfAtLeastOne) {
  censurv_test::TestHost host;
  // The frequency 0.5 observation passes the lookup (positive) but, below 1,
  // must not count in the centring and scaling sums.
  DesignWorld w("x,f\n1,1\n3,2\n5,0.5\n7,1\n");
  w.list({}, {"x"});
  EffectStatement s("P", 4, {w.number("x")});
  s.node.flags[2] = 0x04 | 0x08;  // standardized, one record
  s.entries[15].given = 1;
  s.entries[15].number = 1;  // degree
  s.entries[16].given = 1;
  s.entries[16].number = 3;  // centre and scale
  s.entries[20].given = 1;
  s.entries[20].number = 1;  // from the frequency-weighted sums
  w.head()->next = &s.node;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), -1, 0, 0), 0);
  w.frequency("f");
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  ASSERT_EQ(w.design().constructed_count, 1);
  const PolynomialOptions* o = w.design().constructed[0].polynomial;
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->centres, nullptr);

  // Frequency-weighted mean and sample standard deviation of x = 1, 3, 3, 7.
  const double xs[] = {1, 3, 3, 7};
  double mean = 0, ss = 0;
  for (double x : xs) mean += x / 4;
  for (double x : xs) ss += (x - mean) * (x - mean);
  EXPECT_NEAR(o->centres[0], mean, 1e-12);
  EXPECT_NEAR(o->scales[0], std::sqrt(ss / 3), 1e-12);
  w.head()->next = nullptr;
}

TEST(ConstructedPrepare, StandardizedPolynomialOfAConstantVariableGetsScaleOne) {
  censurv_test::TestHost host;
  // The observations that count (frequency at least 1) all have x = 0.1;
  // the frequency 0.5 one moves the range's centre to 0.3. The sum of
  // squares about the mean is 0, which rounding computes as a tiny negative
  // number: the scale must be that of no spread (1), not a NaN.
  DesignWorld w("x,f\n0.1,1\n0.1,1\n0.1,1\n0.5,0.5\n");
  w.list({}, {"x"});
  EffectStatement s("P", 4, {w.number("x")});
  s.node.flags[2] = 0x04 | 0x08;  // standardized, one record
  s.number(15, 1);                // degree
  s.number(16, 3);                // centre and scale
  s.number(20, 1);                // from the frequency-weighted sums
  w.head()->next = &s.node;
  ASSERT_EQ(design_build(&w.design(), w.ds(), 1, 2, w.head(), -1, 0, 0), 0);
  w.design().flags |= DESIGN_RAW_CONTINUOUS;
  w.frequency("f");
  ASSERT_EQ(levelize_design(&w.context()), LEVELIZE_OK);
  const PolynomialOptions* o = w.design().constructed[0].polynomial;
  ASSERT_NE(o->scales, nullptr);
  EXPECT_EQ(o->scales[0], 1.0);
  EXPECT_NEAR(o->centres[0], 0.1, 1e-15);
  w.head()->next = nullptr;
}

}  // namespace
