// Weighted pool adjacent violators against hand-computed isotonic fits.
#include <gtest/gtest.h>

#include <vector>

#include "estimation/npmle_internal.h"

namespace {

struct PavaCase {
  const char* what;
  std::vector<double> y, w, want;
};

TEST(PoolAdjacentViolators, HandComputedFits) {
  const std::vector<PavaCase> cases = {
      {"already monotone", {1, 2, 3}, {1, 1, 1}, {1, 2, 3}},
      {"ties are kept", {2, 2, 1}, {1, 1, 1}, {5.0 / 3, 5.0 / 3, 5.0 / 3}},
      {"weighted pair", {3, 1}, {1, 3}, {1.5, 1.5}},
      // 1,0 -> 0.5; then 1,0,0 pools back into 0.4 with the first block.
      {"cascade to the left", {1, 0, 1, 0, 0, 1}, {1, 1, 1, 1, 1, 1}, {0.4, 0.4, 0.4, 0.4, 0.4, 1}},
      // Weights that are not exact binary fractions: the expansion follows
      // block lengths, not running weight sums.
      {"lengths, not weight sums", {5, 4, 1e-7, 10}, {1e-7, 1e6, 0.3, 3e-7},
       {(5e-7 + 4e6 + 0.3e-7) / (1e-7 + 1e6 + 0.3), (5e-7 + 4e6 + 0.3e-7) / (1e-7 + 1e6 + 0.3),
        (5e-7 + 4e6 + 0.3e-7) / (1e-7 + 1e6 + 0.3), 10}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.y.size());
    std::vector<double> yw(n), ww(n), out(n, -99);
    ASSERT_EQ(pool_adjacent_violators(n, c.y.data(), c.w.data(), yw.data(), ww.data(), out.data()), 0) << c.what;
    for (int k = 0; k < n; ++k) EXPECT_NEAR(out[k], c.want[k], 1e-12 * (1 + std::abs(c.want[k]))) << c.what << " " << k;
  }
}

TEST(PoolAdjacentViolators, RefusesBadInput) {
  double y[2] = {1, 0}, w[2] = {1, 0}, a[2], b[2], out[2] = {7, 7};
  EXPECT_EQ(pool_adjacent_violators(1, y, w, a, b, out), 1);
  EXPECT_EQ(pool_adjacent_violators(2, y, w, a, b, out), 2);
  EXPECT_EQ(out[0], 7);
}

}  // namespace
