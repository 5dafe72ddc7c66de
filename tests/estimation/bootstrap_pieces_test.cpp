// The pieces of the bootstrap: the draws of a resample against an
// independent implementation of the generator, the relation of resample
// intervals to sample intervals and the carrying back of masses on
// hand-traced cases, and K of the percentile bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "estimation/bootstrap_errors.h"
#include "ran2_reference.h"

namespace bootstrap_test {
namespace {

TEST(BootstrapDraws, FirstResamplesMatchTheGeneratorBitForBit) {
  // Five units, seed 4711: two resamples in a row continue one stream.
  constexpr int64_t N = 5;
  RngState rng;
  rng_state_init(&rng, 4711);
  Ran2Reference ref(4711);
  for (int b = 0; b < 2; ++b) {
    double U[N];
    int64_t counts[N];
    ASSERT_EQ(bootstrap_draw_counts(&rng, N, U, counts), 0);
    int64_t expected[N] = {0, 0, 0, 0, 0};
    for (int64_t u = 0; u < N; ++u) {
      const double r = ref.next();
      EXPECT_EQ(std::memcmp(&U[u], &r, sizeof r), 0)
          << "resample " << b << " draw " << u << ": " << U[u] << " vs " << r;
      ++expected[static_cast<int64_t>(r * N)];  // unit floor(U N)
    }
    for (int64_t u = 0; u < N; ++u) EXPECT_EQ(counts[u], expected[u]) << "resample " << b << " unit " << u;
    int64_t total = 0;
    for (int64_t c : counts) total += c;
    EXPECT_EQ(total, N);
  }
}

TEST(BootstrapDraws, UnusableSeedDrawsNothing) {
  RngState rng;
  rng_state_init(&rng, 2147483399);  // above the second modulus - 1
  double U[3] = {-1, -1, -1};
  int64_t counts[3] = {7, 7, 7};
  EXPECT_EQ(bootstrap_draw_counts(&rng, 3, U, counts), 1);
  EXPECT_EQ(counts[0], 7);
  EXPECT_EQ(U[0], -1);
}

TEST(BootstrapDraws, PercentileCountIsTwoAndAHalfPercentAtLeastFive) {
  const struct {
    int32_t B, K;
  } cases[] = {{0, 5}, {1, 5}, {100, 5}, {199, 5}, {239, 5}, {1000, 25}, {1039, 25}, {4000, 100}};
  for (const auto& c : cases) EXPECT_EQ(bootstrap_percentile_count(c.B), c.K) << "B = " << c.B;
}

struct RelateCase {
  const char* what;
  std::vector<double> left, right;          // sample intervals
  std::vector<double> res_left, res_right;  // resample intervals
  std::vector<double> p_res;                // resample masses
  std::vector<int32_t> last;                // expected
  std::vector<uint8_t> beyond;              // expected
  std::vector<double> P;                    // expected masses on the sample's intervals
};

TEST(BootstrapIntervals, RelateAndCarryBackHandTracedCases) {
  const RelateCase cases[] = {
      {"exact times, one left out",
       {1, 2, 3},
       {1, 2, 3},
       {1, 3},
       {1, 3},
       {0.25, 0.75},
       {0, 2},
       {0, 0},
       {0.25, 0, 0.75}},
      {"a resample interval holding two sample intervals, one sample interval between",
       {1, 3, 5, 7},
       {2, 4, 6, 8},
       {1, 7},
       {4, 8},
       {0.5, 0.5},
       {1, 3},
       {0, 0},
       {0, 0.5, 0, 0.5}},
      // [1, 3.5] holds [1, 2] and reaches past it: its mass is carried to the
      // next resample interval, which holds no sample interval, so the walk
      // runs out and its last is the last sample interval.
      {"carried mass", {1, 3}, {2, 4}, {1, 3.8}, {3.5, 4}, {0.4, 0.6}, {0, 1}, {1, 0}, {0, 1.0}},
      // The last resample interval also reaches past its sample interval:
      // its mass goes to the last sample interval, so F reaches 1.
      {"mass carried past the end", {1, 5}, {2, 6}, {1, 5}, {3, 7}, {0.3, 0.7}, {0, 1}, {1, 1}, {0, 1.0}},
      {"nothing contained before the sample intervals run out",
       {1},
       {2},
       {0.5, 1},
       {0.8, 2},
       {0.2, 0.8},
       {0, 0},
       {0, 0},
       {1.0}},
  };
  for (const RelateCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = static_cast<int32_t>(c.left.size());
    const auto m_res = static_cast<int32_t>(c.res_left.size());
    std::vector<int32_t> last(m_res, -9);
    std::vector<uint8_t> beyond(m_res, 9);
    bootstrap_relate_intervals(c.res_left.data(), c.res_right.data(), m_res, c.left.data(), c.right.data(), m,
                               last.data(), beyond.data());
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(beyond, c.beyond);
    std::vector<double> P(m, -1), F(m, -1), S(m, -1);
    bootstrap_carry_back(c.p_res.data(), c.last.data(), c.beyond.data(), m_res, m, P.data(), F.data(), S.data());
    double cum = 0;
    for (int32_t j = 0; j < m; ++j) {
      EXPECT_DOUBLE_EQ(P[j], c.P[j]) << j;
      cum += c.P[j];
      EXPECT_NEAR(F[j], cum, 1e-15) << j;
      EXPECT_EQ(S[j], 1.0 - F[j]) << j;
    }
  }
}

}  // namespace
}  // namespace bootstrap_test
