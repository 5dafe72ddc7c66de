// The extension's random numbers against a direct 64-bit implementation of
// the same generator (no Schrage decomposition), written from its definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "estimation/rng.h"

namespace {

// ran2-style generator: warm-up 10, table filled from entry 0, no clamp.
std::vector<double> direct(int64_t seed, int n) {
  const int64_t m1 = 2147483563, m2 = 2147483399;
  int64_t x1 = seed, x2 = seed;
  for (int i = 0; i < 10; ++i) x1 = 40014 * x1 % m1;
  int64_t table[50];
  for (int i = 0; i < 50; ++i) table[i] = x1 = 40014 * x1 % m1;
  int64_t y = table[0];
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    x1 = 40014 * x1 % m1;
    x2 = 40692 * x2 % m2;
    int64_t j = y / (2147483562 / 50 + 1);
    y = table[j] - x2;
    if (y <= 0) y += 2147483562;
    table[j] = x1;
    out.push_back(static_cast<double>(y) * 4.656613057391769e-10);
  }
  return out;
}

TEST(Rng, MatchesDirectArithmeticBitForBit) {
  for (int32_t seed : {1, 12345, 987654321, 2147483398}) {
    RngState s;
    rng_state_init(&s, seed);
    std::vector<double> got(2000);
    ASSERT_EQ(rng_uniforms(&s, 2000, got.data()), 0);
    std::vector<double> want = direct(seed, 2000);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(got[i], want[i]) << "seed " << seed << " draw " << i;
    for (double u : got) {
      EXPECT_GT(u, 0.0);
      EXPECT_LT(u, 1.0);
    }
  }
}

TEST(Rng, SplitCallsContinueOneStream) {
  RngState a, b;
  rng_state_init(&a, 77);
  rng_state_init(&b, 77);
  double five[5], three_two[5];
  rng_uniforms(&a, 5, five);
  rng_uniforms(&b, 3, three_two);
  rng_uniforms(&b, 2, three_two + 3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(five[i], three_two[i]);
}

TEST(Rng, AdvanceSkipsTheDrawsItPassesOver) {
  // (draws skipped, draws compared after them), from a fresh and a used state
  const int cases[][2] = {{0, 5}, {1, 5}, {49, 3}, {50, 3}, {4096, 10}, {100003, 7}};
  for (const auto& c : cases) {
    std::vector<double> want = direct(4711, c[0] + c[1]);
    RngState s;
    rng_state_init(&s, 4711);
    ASSERT_EQ(rng_advance(&s, c[0]), 0);
    std::vector<double> got(static_cast<size_t>(c[1]));
    ASSERT_EQ(rng_uniforms(&s, c[1], got.data()), 0);
    for (int i = 0; i < c[1]; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], want[static_cast<size_t>(c[0] + i)]) << c[0];
  }
  RngState bad;
  rng_state_init(&bad, 0);
  EXPECT_EQ(rng_advance(&bad, 10), 1);
  EXPECT_EQ(bad.needs_init, 1);
}

// Long runs cut into calls of every parity: each draw and the state left
// behind (generators, table, last output) are those of one draw per call,
// whether the calls write the draws or only pass over them.
TEST(Rng, LongRunsInCallsOfAnyLengthMatchOneDrawPerCall) {
  for (int32_t seed : {1, 4711, 2147483398}) {
    const int total = 1000003;
    const std::vector<double> want = direct(seed, total);
    RngState s, one;
    rng_state_init(&s, seed);
    rng_state_init(&one, seed);
    std::vector<double> got(static_cast<size_t>(total), -1.0);
    int done = 0;
    for (int len = 1; done < total; len = len * 3 % 997 + 1) {
      const int n = std::min(len, total - done);
      if (len % 4 == 0) {
        ASSERT_EQ(rng_advance(&s, n), 0);
      } else {
        ASSERT_EQ(rng_uniforms(&s, n, got.data() + done), 0);
      }
      for (int i = 0; i < n; ++i) {
        double u = 0;
        ASSERT_EQ(rng_uniforms(&one, 1, &u), 0);
        ASSERT_EQ(u, want[static_cast<size_t>(done + i)]) << seed << " " << done + i;
        if (len % 4 != 0) {
          ASSERT_EQ(got[static_cast<size_t>(done + i)], u) << seed << " " << done + i;
        }
      }
      done += n;
      ASSERT_EQ(std::memcmp(&s, &one, sizeof s), 0) << seed << " after " << done;
    }
  }
}

TEST(Rng, UnusableSeedsWriteNothingEveryTime) {
  for (int32_t seed : {0, -5, 2147483399, 2147483647}) {
    RngState s;
    rng_state_init(&s, seed);
    double out[2] = {-1, -1};
    EXPECT_EQ(rng_uniforms(&s, 2, out), 1);
    EXPECT_EQ(rng_uniforms(&s, 2, out), 1);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(s.needs_init, 1);
  }
}

TEST(Rng, ZeroDrawsStillInitialises) {
  RngState s;
  rng_state_init(&s, 3);
  EXPECT_EQ(rng_uniforms(&s, 0, nullptr), 0);
  EXPECT_EQ(s.needs_init, 0);
}

}  // namespace
