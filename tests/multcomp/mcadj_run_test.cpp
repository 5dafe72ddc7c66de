// mcadj_run against the real extension: the request in, the results back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/host_access.h"
#include "support/multcomp/adjustment_request.h"
#include "support/portable/missing_value.h"
#include "tests/common/test_host.h"

namespace {

double upper(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

AdjustmentRequest request(int levels, int code, const std::vector<double>& V, const std::vector<double>& U) {
  AdjustmentRequest r{};
  r.levels = levels;
  r.adjustment = code;
  r.family = -1;
  r.covariance = V.data();
  r.scores = U.data();
  r.alpha = 0.05;
  r.acc = 0.005;
  r.eps = 0.01;
  r.timeinc = 30;
  r.item12 = ordinary_missing();
  r.item27 = 1.0;
  r.copy_results = 1;
  return r;
}

TEST(McadjRun, UnadjustedAllPairsGivesOnePValuePerPair) {
  censurv_test::TestHost host;
  const std::vector<double> V = {1, 0, 1, 0, 0, 1};  // identity, packed
  const std::vector<double> U = {0.0, 1.0, 3.0};
  AdjustmentRequest r = request(3, -6, V, U);
  mcadj_run(&r);
  EXPECT_EQ(r.result_code, 0);
  ASSERT_EQ(r.result_count, 3);
  ASSERT_NE(r.pvalues, nullptr);
  ASSERT_NE(r.results, nullptr);
  const double z[3] = {1.0 / std::sqrt(2.0), 3.0 / std::sqrt(2.0), 2.0 / std::sqrt(2.0)};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(r.pvalues[k], 2 * upper(z[k]), 1e-12);
    EXPECT_NEAR(r.results[k], 2 * upper(z[k]), 1e-12);
  }
  EXPECT_EQ(r.correlation, 0);  // balanced, uncorrelated
}

TEST(McadjRun, ExtensionWarningGivesCodeFourAndNoResults) {
  censurv_test::TestHost host;
  const std::vector<double> V = {1};
  const std::vector<double> U = {0.0};
  AdjustmentRequest r = request(1, -1, V, U);
  mcadj_run(&r);
  EXPECT_EQ(r.result_code, 4);
  EXPECT_EQ(r.result_count, 0);
  EXPECT_EQ(r.pvalues, nullptr);
  EXPECT_EQ(r.results, nullptr);
}

}  // namespace
