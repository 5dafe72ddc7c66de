// The accumulator-free passes of the NPMLE against direct summation in long
// double: the log-likelihood, the per-interval totals of w / S of the EM and
// Kuhn-Tucker passes, and the ICM derivatives g_k and h_k, each written out
// from its definition. Skewed p with exact zeros and masses of 1e-40 beside
// sums of order 1 (where only the tree can answer and cancellation would
// show), on tree sizes that are and are not powers of two; the same bits with
// no store, one thread and many; a row without mass fails the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "estimation/prefix_sums.h"
#include "estimation/range_gather.h"
#include "estimation/range_tree.h"
#include "tests/common/npmle/npmle_fixture.h"
#include "tests/common/npmle/serial_gather_plan.h"

namespace npmle_test {
namespace {

struct Sample {
  int32_t m;
  std::vector<int32_t> lo, hi;
  std::vector<double> w, p;
};

Sample make_sample(int32_t m, int rows, uint32_t seed) {
  Sample s{m, {}, {}, {}, std::vector<double>(static_cast<size_t>(m))};
  std::mt19937 gen(seed);
  double total = 0;
  for (int32_t j = 0; j < m; ++j) total += s.p[static_cast<size_t>(j)] = std::pow(0.5, j % 50) * (1 + j % 7);
  for (double& v : s.p) v /= total;
  for (int32_t j = 1; j < m; j += 5) s.p[static_cast<size_t>(j)] = 0;                        // exact zeros
  for (int32_t j = m / 2; j < m; j += 2) s.p[static_cast<size_t>(j)] = 1e-40 * (1 + j % 3);  // tiny masses
  for (int k = 0; k < rows; ++k) {
    int32_t lo = static_cast<int32_t>(gen() % static_cast<uint32_t>(m));
    int32_t hi =
        k % 4 == 0 ? static_cast<int32_t>(gen() % static_cast<uint32_t>(m)) : lo + static_cast<int32_t>(gen() % 40);
    if (hi < lo) std::swap(lo, hi);
    hi = std::min(hi, m - 1);
    // Keep every range's mass positive (single exact zeros sit at j = 1 mod 5).
    if (lo == hi && s.p[static_cast<size_t>(lo)] == 0) {
      if (hi + 1 < m) ++hi;
      else --lo;
    }
    s.lo.push_back(lo);
    s.hi.push_back(hi);
    s.w.push_back(1 + k % 5);
  }
  return s;
}

long double direct_S(const Sample& s, size_t r) {
  long double S = 0;
  for (int32_t j = s.lo[r]; j <= s.hi[r]; ++j) S += s.p[static_cast<size_t>(j)];
  return S;
}

struct Outputs {
  bool ok;
  double total;
  std::vector<double> leaves, g, h;
};

Outputs run_pass(const Sample& s, VqRowStore* store, GatherKind kind) {
  const int32_t m = s.m;
  const int64_t R = static_cast<int64_t>(s.lo.size());
  std::vector<int64_t> starts(2 * static_cast<size_t>(m) + 1);
  const int64_t E = gather_entries(s.lo.data(), s.hi.data(), R, m, starts.data());
  std::vector<double> block((gather_plan_bytes(m, R, E) + 7) / 8);
  GatherPlan plan;
  gather_plan_build(&plan, block.data(), s.lo.data(), s.hi.data(), s.w.data(), R, m, E, starts.data());
  std::vector<double> tree(2 * static_cast<size_t>(m)), phi(static_cast<size_t>(m) + 1),
      plo(static_cast<size_t>(m) + 1);
  range_tree_build(s.p.data(), m, tree.data());
  const double c = prefix_sums_build(s.p.data(), m, phi.data(), plo.data());
  Outputs o{};
  std::vector<double> add(2 * static_cast<size_t>(m));
  o.g.assign(static_cast<size_t>(std::max(m - 1, 1)), 0.0);
  o.h = o.g;
  o.ok = gather_pass(store, &plan, GatherProb{tree.data(), phi.data(), plo.data(), c}, kind, add.data(), o.g.data(),
                     o.h.data(), &o.total);
  if (o.ok && kind != GatherKind::kIcm) {
    range_tree_push_down(add.data(), m);
    o.leaves.assign(add.begin() + m, add.end());
  }
  return o;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  // Empty vectors may hold no storage, and memcmp takes no null pointer.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

class RangeGather : public ::testing::TestWithParam<int32_t> {};

// Row counts whose last block of 256 rows is even and odd in length (a
// block's quotients are taken two at a time, the last one alone).
class RangeGatherRowsParam : public ::testing::TestWithParam<std::tuple<int32_t, int>> {};

TEST_P(RangeGatherRowsParam, PassesAgreeWithDirectSummation) {
  const Sample s = make_sample(std::get<0>(GetParam()), std::get<1>(GetParam()), 5);
  const size_t R = s.lo.size();
  const int32_t m = s.m;
  long double ll = 0, N = 0;
  std::vector<long double> leaf(static_cast<size_t>(m), 0), gp(static_cast<size_t>(m), 0), gm(gp), hd(gp);
  for (size_t r = 0; r < R; ++r) {
    const long double S = direct_S(s, r), w = s.w[r];
    ll += w * std::log(S);
    N += w;
    for (int32_t j = s.lo[r]; j <= s.hi[r]; ++j) leaf[static_cast<size_t>(j)] += w / S;
    // dS/dF_k: +1 at k = hi, -1 at k = lo - 1 (k = 0 .. m-2).
    if (s.hi[r] <= m - 2) {
      gp[static_cast<size_t>(s.hi[r])] += w / S;
      hd[static_cast<size_t>(s.hi[r])] -= w / (S * S);
    }
    if (s.lo[r] >= 1) {
      gm[static_cast<size_t>(s.lo[r] - 1)] += w / S;
      hd[static_cast<size_t>(s.lo[r] - 1)] -= w / (S * S);
    }
  }
  const Outputs em = run_pass(s, nullptr, GatherKind::kEm);
  ASSERT_TRUE(em.ok);
  EXPECT_NEAR(em.total, static_cast<double>(ll), 1e-12 * std::fabs(static_cast<double>(ll)));
  for (int32_t j = 0; j < m; ++j) {
    const double want = static_cast<double>(leaf[static_cast<size_t>(j)]);
    EXPECT_NEAR(em.leaves[static_cast<size_t>(j)], want, 1e-12 * want) << j;
  }
  const Outputs kt = run_pass(s, nullptr, GatherKind::kKuhnTucker);
  ASSERT_TRUE(kt.ok);
  EXPECT_EQ(kt.total, static_cast<double>(N));
  EXPECT_TRUE(same_bits(kt.leaves, em.leaves));
  const Outputs icm = run_pass(s, nullptr, GatherKind::kIcm);
  ASSERT_TRUE(icm.ok);
  EXPECT_EQ(icm.total, em.total);
  for (int32_t k = 0; k + 1 < m; ++k) {
    const size_t K = static_cast<size_t>(k);
    // g is a difference: its error is relative to the terms, not to g.
    EXPECT_NEAR(icm.g[K], static_cast<double>(gp[K] - gm[K]), 1e-12 * static_cast<double>(gp[K] + gm[K])) << k;
    EXPECT_NEAR(icm.h[K], static_cast<double>(hd[K]), 1e-12 * std::fabs(static_cast<double>(hd[K]))) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RangeGatherRowsParam,
                         ::testing::Combine(::testing::Values(1, 2, 3, 7, 64, 1000, 2857),
                                            ::testing::Values(3000, 2999)));

// Rows enough for the passes to run on the store's threads (smaller passes
// run on the calling thread).
TEST_P(RangeGather, SameBitsWithoutStoreAndWithOneOrManyThreads) {
  const Sample s = make_sample(GetParam(), 40000, 9);
  auto* store = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  ASSERT_NE(store, nullptr);
  for (GatherKind kind : {GatherKind::kEm, GatherKind::kKuhnTucker, GatherKind::kIcm}) {
    const Outputs base = run_pass(s, nullptr, kind);
    ASSERT_TRUE(base.ok);
    for (int32_t threads : {1, 3, 32}) {
      store->set_thread_count(store, threads);
      for (int rep = 0; rep < 3; ++rep) {
        const Outputs o = run_pass(s, store, kind);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(std::memcmp(&o.total, &base.total, sizeof(double)), 0) << threads;
        EXPECT_TRUE(same_bits(o.leaves, base.leaves)) << threads;
        EXPECT_TRUE(same_bits(o.g, base.g)) << threads;
        EXPECT_TRUE(same_bits(o.h, base.h)) << threads;
      }
    }
  }
  store->base.release(&store->base);
}

// The node lists counted and filled per block of rows on the store's
// threads must be exactly the lists of the single pass over the rows in row
// order (the passes' sums follow the lists, so any other order changes bits):
// same starts, same rows, each list increasing, for row counts below, at and
// far above the parallel threshold and several thread counts.
TEST_P(RangeGather, ParallelPlanIsTheRowOrderPlan) {
  auto* store = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  ASSERT_NE(store, nullptr);
  const int32_t m = GetParam();
  for (int rows : {0, 1, 4095, 65535, 65536, 150001}) {
    const Sample s = make_sample(m, rows, 11);
    const int64_t R = rows;
    std::vector<int64_t> want_start(2 * static_cast<size_t>(m) + 1);
    const int64_t E = gather_entries(s.lo.data(), s.hi.data(), R, m, want_start.data());
    std::vector<double> want_block((gather_plan_bytes(m, R, E) + 7) / 8);
    GatherPlan want;
    gather_plan_build(&want, want_block.data(), s.lo.data(), s.hi.data(), s.w.data(), R, m, E, want_start.data());
    for (int32_t threads : {1, 3, 32}) {
      store->set_thread_count(store, threads);
      std::vector<int64_t> start(2 * static_cast<size_t>(m) + 1, -7);
      std::vector<int32_t> scratch(gather_scratch_count(m, R), -7);
      const int64_t e = gather_entries_parallel(store, s.lo.data(), s.hi.data(), R, m, start.data(), scratch.data());
      ASSERT_EQ(e, E);
      std::vector<double> block((gather_plan_bytes(m, R, e) + 7) / 8);
      GatherPlan got;
      gather_plan_build_parallel(store, &got, block.data(), s.lo.data(), s.hi.data(), s.w.data(), R, m, e, start.data(),
                                 scratch.data());
      ASSERT_TRUE(std::equal(start.begin(), start.end(), want_start.begin())) << rows << " " << threads;
      ASSERT_TRUE(std::equal(got.node_rows, got.node_rows + E, want.node_rows)) << rows << " " << threads;
      // Every list is in increasing row order and of the length counted.
      for (int64_t k = 0; k < 2 * static_cast<int64_t>(m); ++k)
        for (int64_t i = start[k] + 1; i < start[k + 1]; ++i) ASSERT_LT(got.node_rows[i - 1], got.node_rows[i]);
      EXPECT_EQ(got.node_chunks, want.node_chunks);
      EXPECT_EQ(got.icm_chunks, want.icm_chunks);
    }
  }
  store->base.release(&store->base);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RangeGather, ::testing::Values(1, 2, 3, 7, 64, 1000, 2857));

TEST(RangeGatherRows, RowWithoutMassFailsThePass) {
  Sample s = make_sample(64, 2000, 3);
  s.lo.push_back(1);  // p_1 = 0 exactly
  s.hi.push_back(1);
  s.w.push_back(2);
  auto* store = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  store->set_thread_count(store, 8);
  for (GatherKind kind : {GatherKind::kEm, GatherKind::kKuhnTucker, GatherKind::kIcm}) {
    EXPECT_FALSE(run_pass(s, nullptr, kind).ok);
    EXPECT_FALSE(run_pass(s, store, kind).ok);
  }
  store->base.release(&store->base);
}

// The partial log-likelihoods of a large sample: one of order -1.5e7 (ulp
// 2^-29) and then many of a quarter ulp each. Added plainly, every small one
// rounds away; their sum, 2^16 x 2^-31 = 2^-15, is far above the estimator's
// undo tolerance of 1e-8. The exact total is representable.
TEST(RangeGatherSum, BlockPartialsAreAddedWithoutLosingSmallOnes) {
  const double big = -15000000.0, small = -std::ldexp(1.0, -31);
  const int64_t n = (int64_t{1} << 16) + 1;
  std::vector<double> partials(static_cast<size_t>(n), small);
  partials[0] = big;
  EXPECT_EQ(sum_block_partials(partials.data(), n), big - std::ldexp(1.0, -15));
  // Partials of both signs that cancel: the total is what is left of the
  // small ones, 3 x 2^-31 after 1e7 - 1e7.
  const double mixed[] = {1e7, small, small, -1e7, small};
  EXPECT_EQ(sum_block_partials(mixed, 5), 3 * small);
  // Every value at its place: one block gives its own bits, none gives 0.
  EXPECT_EQ(sum_block_partials(partials.data(), 1), big);
  EXPECT_EQ(sum_block_partials(partials.data(), 0), 0.0);
}

// The same through a whole pass. p = (1/2, 1/2): the row [0, 0] has S = 1/2
// and the row [0, 1] S = 1 (log S = 0). Block 0 holds one row [0, 0] of
// weight 2^24 (partial 2^24 log(1/2), about -1.16e7, ulp 2^-29); each of the
// next 1000 blocks one row [0, 0] of weight 2^-31 (partial 2^-31 log(1/2),
// under a fifth of that ulp); every other row is [0, 1]. Added plainly the
// small partials all round away, an error of 1000 x 2^-31 log 2 = 3.2e-7;
// the total must be (2^24 + 1000 x 2^-31) log(1/2) within one ulp.
TEST(RangeGatherSum, PassTotalKeepsTheSmallBlockPartials) {
  constexpr int kSmallBlocks = 1000;
  Sample s{2, {}, {}, {}, {0.5, 0.5}};
  const int64_t rows = (kSmallBlocks + 1) * kGatherBlockRows;
  for (int64_t r = 0; r < rows; ++r) {
    const bool first_of_block = r % kGatherBlockRows == 0;
    s.lo.push_back(0);
    s.hi.push_back(first_of_block ? 0 : 1);
    s.w.push_back(r == 0 ? std::ldexp(1.0, 24) : first_of_block ? std::ldexp(1.0, -31) : 1.0);
  }
  const long double exact =
      (std::ldexp(1.0L, 24) + kSmallBlocks * std::ldexp(1.0L, -31)) * static_cast<long double>(std::log(0.5));
  const double ulp = std::ldexp(1.0, -29);
  auto* store = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  store->set_thread_count(store, 8);
  for (GatherKind kind : {GatherKind::kEm, GatherKind::kIcm}) {
    for (VqRowStore* st : {static_cast<VqRowStore*>(nullptr), store}) {
      const Outputs o = run_pass(s, st, kind);
      ASSERT_TRUE(o.ok);
      EXPECT_NEAR(static_cast<long double>(o.total), exact, ulp) << "kind " << static_cast<int>(kind);
    }
  }
  store->base.release(&store->base);
}

}  // namespace
}  // namespace npmle_test
