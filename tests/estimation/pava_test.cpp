// Weighted pool adjacent violators against hand-computed isotonic fits, and
// the ICM step that uses it refusing weights it cannot pool.
#include <gtest/gtest.h>

#include <vector>

#include "estimation/em_icm_loop.h"
#include "estimation/pool_adjacent_violators.h"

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
      {"lengths, not weight sums",
       {5, 4, 1e-7, 10},
       {1e-7, 1e6, 0.3, 3e-7},
       {(5e-7 + 4e6 + 0.3e-7) / (1e-7 + 1e6 + 0.3), (5e-7 + 4e6 + 0.3e-7) / (1e-7 + 1e6 + 0.3),
        (5e-7 + 4e6 + 0.3e-7) / (1e-7 + 1e6 + 0.3), 10}},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.y.size());
    std::vector<double> yw = c.y, ww = c.w, out(n, -99);
    std::vector<int32_t> len(n);
    int blocks = -1;
    pava_pool(n, yw.data(), ww.data(), len.data(), &blocks);
    ASSERT_GE(blocks, 1) << c.what;
    pava_expand(blocks, yw.data(), len.data(), out.data());
    for (int k = 0; k < n; ++k) EXPECT_NEAR(out[k], c.want[k], 1e-12 * (1 + std::abs(c.want[k]))) << c.what << " " << k;
  }
}

// The ICM step over three intervals from p = (1/3, 1/3, 1/3) with g = 0 (the
// Newton targets are F itself): a weight -h_k that is not positive cannot be
// pooled and undoes the step; a second derivative that is 0, or below the
// policy's bound, is singular and undoes the step or fails it as the policy
// says. p is left as it was unless the step is taken.
TEST(PoolAdjacentViolators, IcmStepRefusesWhatItCannotPool) {
  struct Case {
    const char* what;
    double h0, h1;
    IcmSingular singular;
    double below;
    IcmStep want;
  };
  const Case cases[] = {
      {"negative weights pool", -1, -2, IcmSingular::kFail, 1e-8, IcmStep::kTaken},
      {"a positive h_k is no weight", -1, 2, IcmSingular::kFail, 1e-8, IcmStep::kUndo},
      {"h_k = 0 undone", 0, -1, IcmSingular::kUndo, 0, IcmStep::kUndo},
      {"h_k = 0 fails", -1, 0, IcmSingular::kFail, 0, IcmStep::kSingular},
      {"small h_k below the bound fails", -1e-9, -1, IcmSingular::kFail, 1e-8, IcmStep::kSingular},
      {"small h_k without a bound pools", -1e-9, -1, IcmSingular::kUndo, 0, IcmStep::kTaken},
      // Singularity is looked for over every k before a weight is refused.
      {"singular after a refused weight", 1, 0, IcmSingular::kFail, 0, IcmStep::kSingular},
  };
  for (const Case& c : cases) {
    double p[3] = {1.0 / 3, 1.0 / 3, 1.0 / 3}, stage[3], g[2] = {0, 0}, h[2] = {c.h0, c.h1}, F[2];
    int32_t len[2];
    EmIcmVectors v{p, nullptr, stage, nullptr, g, h, F, len};
    EmIcmPolicy policy;
    policy.singular = c.singular;
    policy.singular_below = c.below;
    EXPECT_EQ(icm_step(3, policy, &v), c.want) << c.what;
    EXPECT_NEAR(p[0], 1.0 / 3, 1e-15) << c.what;
    EXPECT_NEAR(p[1], 1.0 / 3, 1e-15) << c.what;
  }
}

}  // namespace
