// The bootstrap refit's plain-array passes against the row-task passes they
// stand in for (map_em_step / map_icm_derivatives through the row store):
// the same bits for one block, many blocks of the minimum size, blocks sized
// by a long accumulator, and the largest number of blocks; rows the passes
// skip; and a row without mass. Also checked against a direct long-double
// sum, so that agreeing with the row store is not agreeing on a wrong value.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "estimation/bootstrap_errors.h"
#include "estimation/bootstrap_passes.h"
#include "estimation/npmle_passes.h"
#include "estimation/range_tree.h"
#include "estimation/row_pass.h"
#include "tests/common/npmle/npmle_fixture.h"
#include "tests/common/npmle/row_task_passes.h"

namespace npmle_test {
namespace {

struct PassCase {
  const char* name;
  int32_t m;
  int64_t rows;
  bool with_skipped;  // rows of frequency 0 and rows with an empty range
  int64_t blocks;     // blocks the row store cuts the rows into
};

// Rows and p of a case, deterministic.
struct CaseData {
  std::vector<int32_t> lo, hi;
  std::vector<double> w, p, tree;
};

CaseData make_case(const PassCase& c, uint64_t seed) {
  CaseData d;
  Xorshift rng{seed};
  auto next = [&] { return rng.next(); };
  for (int64_t i = 0; i < c.rows; ++i) {
    int32_t a = static_cast<int32_t>(next() % static_cast<uint64_t>(c.m));
    int32_t b = static_cast<int32_t>(next() % static_cast<uint64_t>(c.m));
    if (b < a) std::swap(a, b);
    if (next() % 3 == 0) b = a;  // many single-interval ranges, as in resamples
    double w = 1 + static_cast<double>(next() % 3);
    if (c.with_skipped && i % 17 == 5) w = 0;
    if (c.with_skipped && i % 23 == 7 && a > 0) b = a - 1;  // an empty range
    d.lo.push_back(a);
    d.hi.push_back(b);
    d.w.push_back(w);
  }
  double total = 0;
  for (int32_t j = 0; j < c.m; ++j) {
    d.p.push_back(1e-3 + static_cast<double>(next() % 1000) / 1000);
    total += d.p.back();
  }
  for (double& v : d.p) v /= total;
  d.tree.resize(2 * static_cast<size_t>(c.m));
  range_tree_build(d.p.data(), c.m, d.tree.data());
  return d;
}

// The row-task pass over tables holding the case's rows: l(p) and the
// merged vector.
struct TaskResult {
  double ll;
  std::vector<double> vec;
};

TaskResult row_task_pass(NpmleWorkArea* w, const CaseData& d, int32_t m, bool em) {
  VqRowStore* rs = w->rowstore;
  RowTableDesc fd{8, 8, 0, 0, nullptr};
  RowTable* freq = rs->create_table(rs, &fd);
  RowTableDesc id{16, 16, 0, 0, freq};
  RowTable* index = rs->create_table(rs, &id);
  for (size_t i = 0; i < d.lo.size(); ++i) {
    auto* ix = static_cast<double*>(rs->current_row(index));
    ix[0] = d.lo[i];
    ix[1] = d.hi[i];
    static_cast<double*>(rs->current_row(freq))[0] = d.w[i];
    EXPECT_EQ(rs->append(index, rs->position(index), rs->position(index)), ROWSTORE_OK);
    EXPECT_EQ(rs->append(freq, rs->position(freq), rs->position(freq)), ROWSTORE_OK);
  }
  rs->finish(index);
  rs->finish(freq);
  SampleContext ctx{index, freq};
  const TaskHeader saved = w->header;
  w->header = TaskHeader{};
  w->header.store = rs;
  w->header.m = m;
  w->header.dim = m - 1;
  w->header.tree_leaves = m;
  w->header.prob = d.p.data();
  w->header.prob_tree = d.tree.data();
  const int64_t vd = em ? 2 * static_cast<int64_t>(m) : 2 * (static_cast<int64_t>(m) - 1);
  TaskResult out{};
  const int rc = em ? run_row_pass(w, &ctx, vd, task_block_init, map_em_step, reduce_em_sums)
                    : run_row_pass(w, &ctx, vd, task_block_init, map_icm_derivatives, reduce_icm_sums);
  EXPECT_EQ(rc, 0);
  if (rc == 0) {
    const TaskHeader* r = block_header(w->task.result);
    out.ll = r->loglike;
    out.vec.assign(r->vec1, r->vec1 + vd);
  }
  release_row_pass(w);
  w->header = saved;
  rs->release_table(&index);
  rs->release_table(&freq);
  return out;
}

const PassCase kCases[] = {
    {"one block", 5, 100, false, 1},
    {"blocks of 512 rows", 37, 3000, true, 6},                     // ceil(3000 / 512)
    {"blocks sized by a long accumulator", 3000, 9000, false, 6},  // 1,503 rows: (6000 + 13) / 4
    {"the most blocks", 40, 200000, true, 256},
    {"more tree nodes than 16 bits hold", 40000, 3000, true, 1},  // the lists' 32-bit form
};

TEST(BootstrapPasses, SameBitsAsTheRowTaskPasses) {
  Fit fit({exact(1), exact(2)});
  NpmleWorkArea* w = fit.inst->work;
  BootPassPlan plan;  // one plan for every case, as a lane keeps one for its refits
  for (const PassCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const CaseData d = make_case(c, 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(c.rows));
    const BootRows rows{c.rows, d.lo.data(), d.hi.data(), d.w.data()};
    // The partition the case means to reach.
    const int64_t per = bootstrap_block_rows(c.rows, 2 * static_cast<int64_t>(c.m));
    const int64_t blocks = (c.rows + per - 1) / per;
    EXPECT_EQ(blocks, c.blocks);
    std::vector<double> acc(static_cast<size_t>(kBootPassSlots) * 2 * static_cast<size_t>(c.m));
    ASSERT_TRUE(bootstrap_plan_build(w, &plan, rows, c.m));
    for (bool em : {true, false}) {
      SCOPED_TRACE(em ? "EM" : "ICM");
      const TaskResult task = row_task_pass(w, d, c.m, em);
      const double ll = em ? bootstrap_em_pass(rows, d.tree.data(), c.m, acc.data())
                           : bootstrap_icm_pass(rows, d.tree.data(), c.m, acc.data());
      EXPECT_EQ(std::memcmp(&ll, &task.ll, sizeof ll), 0) << ll << " " << task.ll;
      EXPECT_EQ(std::memcmp(acc.data(), task.vec.data(), sizeof(double) * task.vec.size()), 0);
      // Through the index lists of a plan: the same bits again.
      std::fill(acc.begin(), acc.end(), -1.0);
      const double plan_ll = em ? bootstrap_plan_em_pass(&plan, d.tree.data(), acc.data())
                                : bootstrap_plan_icm_pass(&plan, d.tree.data(), acc.data());
      EXPECT_EQ(std::memcmp(&plan_ll, &task.ll, sizeof ll), 0) << plan_ll << " " << task.ll;
      EXPECT_EQ(std::memcmp(acc.data(), task.vec.data(), sizeof(double) * task.vec.size()), 0);
      // Against a direct sum in long double.
      long double direct = 0;
      for (int64_t i = 0; i < c.rows; ++i) {
        if (!(d.w[i] >= 1) || d.hi[i] < d.lo[i]) continue;
        long double S = 0;
        for (int32_t j = d.lo[i]; j <= d.hi[i]; ++j) S += d.p[j];
        direct += d.w[i] * std::log(S);
      }
      EXPECT_NEAR(ll, static_cast<double>(direct), 1e-11 * std::fabs(static_cast<double>(direct)));
    }
  }
  bootstrap_plan_free(w, &plan);
}

// Where a node a walk steps over would not add exactly 0 (an infinite tree
// node, or an infinite EM term w / S times the 0 of a node not taken), or a
// row left out would not (a missing frequency times log 1), the plan's
// passes give what the block passes give, NaN for NaN.
TEST(BootstrapPasses, TermsTheListsCannotHoldGoToTheBlockPasses) {
  Fit fit({exact(1), exact(2)});
  NpmleWorkArea* w = fit.inst->work;
  struct Odd {
    const char* name;
    int32_t interval;
    double p;
    double w;  // of the row on that interval alone
  };
  const Odd odds[] = {
      {"a subnormal mass: w / S overflows", 7, 1e-320, 2},
      {"an infinite probability", 3, HUGE_VAL, 2},
      {"a missing probability", 20, NAN, 2},
      {"a missing frequency, the row left out", 5, 0.03, NAN},
  };
  const PassCase c{"odd", 37, 3000, true, 6};
  BootPassPlan plan;
  for (const Odd& o : odds) {
    SCOPED_TRACE(o.name);
    CaseData d = make_case(c, 777);
    d.p[static_cast<size_t>(o.interval)] = o.p;
    d.lo[100] = d.hi[100] = o.interval;  // a row on that interval alone
    d.w[100] = o.w;
    range_tree_build(d.p.data(), c.m, d.tree.data());
    const BootRows rows{c.rows, d.lo.data(), d.hi.data(), d.w.data()};
    ASSERT_TRUE(bootstrap_plan_build(w, &plan, rows, c.m));
    const size_t slots = static_cast<size_t>(kBootPassSlots) * 2 * static_cast<size_t>(c.m);
    for (bool em : {true, false}) {
      SCOPED_TRACE(em ? "EM" : "ICM");
      std::vector<double> want(slots, -1.0), got(slots, -1.0);
      const double ll_want = em ? bootstrap_em_pass(rows, d.tree.data(), c.m, want.data())
                                : bootstrap_icm_pass(rows, d.tree.data(), c.m, want.data());
      const double ll_got = em ? bootstrap_plan_em_pass(&plan, d.tree.data(), got.data())
                               : bootstrap_plan_icm_pass(&plan, d.tree.data(), got.data());
      EXPECT_EQ(std::memcmp(&ll_got, &ll_want, sizeof ll_got), 0) << ll_got << " " << ll_want;
      if (npmle_is_missing(ll_want)) continue;
      const size_t vd = em ? 2 * static_cast<size_t>(c.m) : 2 * (static_cast<size_t>(c.m) - 1);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * vd), 0);
    }
  }
  bootstrap_plan_free(w, &plan);
}

// A refit over a resample's distinct ranges, each with its count, finds the
// NPMLE that the same refit finds over one row per drawn unit, in draw
// order, with rows of count 0 (ranges no unit drew) among them: they are
// left out, even on an interval that no unit covers, whose mass goes to 0
// (S = 0 there would make every likelihood missing). The index lists are
// kept and regrown from one refit to the next.
TEST(BootstrapPasses, RefitOnCountsFindsTheRefitOnUnits) {
  Fit fit({exact(1), exact(2)});
  NpmleWorkArea* w = fit.inst->work;
  constexpr int32_t m = 12;
  constexpr int32_t kBare = 5;
  Xorshift rng{2024};
  std::vector<int32_t> unit_lo, unit_hi;
  std::vector<double> unit_w;
  std::map<std::pair<int32_t, int32_t>, double> counts;
  for (int u = 0; u < 400; ++u) {
    auto a = static_cast<int32_t>(rng.next() % m);
    int32_t b = std::min<int32_t>(m - 1, a + static_cast<int32_t>(rng.next() % 4));
    if (a <= kBare && kBare <= b) a = b = kBare + 1;  // no unit covers interval kBare
    unit_lo.push_back(a);
    unit_hi.push_back(b);
    unit_w.push_back(1);
    counts[{a, b}] += 1;
    if (u % 7 == 3) {  // a range of count 0, often the bare interval alone
      const int32_t k = u % 3 == 0 ? kBare : u % m;
      unit_lo.push_back(k);
      unit_hi.push_back(k);
      unit_w.push_back(0);
    }
  }
  std::vector<int32_t> lo, hi;
  std::vector<double> wt;
  for (const auto& [range, n] : counts) {
    lo.push_back(range.first);
    hi.push_back(range.second);
    wt.push_back(n);
  }
  const BootRows units{static_cast<int64_t>(unit_lo.size()), unit_lo.data(), unit_hi.data(), unit_w.data()};
  const BootRows distinct{static_cast<int64_t>(lo.size()), lo.data(), hi.data(), wt.data()};
  BootRefitVectors v{};
  ASSERT_TRUE(bootstrap_refit_reserve(w, &v, m));
  std::vector<double> p_units(m), p_distinct(m);
  for (const BootRows* first : {&distinct, &units}) {  // the lists grow, then are reused
    const BootRows* second = first == &distinct ? &units : &distinct;
    BootRefitNote note;
    ASSERT_EQ(bootstrap_refit(w, *first, m, false, &v, &note), BOOT_REFIT_CONVERGED);
    std::copy(v.p, v.p + m, first == &units ? p_units.begin() : p_distinct.begin());
    ASSERT_EQ(bootstrap_refit(w, *second, m, false, &v, &note), BOOT_REFIT_CONVERGED);
    std::copy(v.p, v.p + m, second == &units ? p_units.begin() : p_distinct.begin());
    double total = 0;
    for (int32_t k = 0; k < m; ++k) {
      EXPECT_NEAR(p_distinct[k], p_units[k], 1e-9) << k;
      total += p_units[k];
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_EQ(p_units[kBare], 0.0);
  }
  bootstrap_refit_free(w, &v);
}

// A pool that hands out `allowed` more blocks, then refuses, and counts
// the blocks it handed out that are still held.
struct RationedPool {
  KernelPool base{};
  KernelPool* real = nullptr;
  int allowed = 0;
  int held = 0;
  KernelPoolOps ops{};
  explicit RationedPool(KernelPool* pool) : real(pool) {
    ops = *pool->ops;
    ops.allocate = [](KernelPool* p, size_t size, uint32_t flags) -> void* {
      auto* r = reinterpret_cast<RationedPool*>(p);
      if (r->allowed <= 0) return nullptr;
      --r->allowed;
      void* block = r->real->ops->allocate(r->real, size, flags);
      if (block != nullptr) ++r->held;
      return block;
    };
    ops.free = [](KernelPool* p, void* block) {
      auto* r = reinterpret_cast<RationedPool*>(p);
      --r->held;
      r->real->ops->free(r->real, block);
    };
    base.ops = &ops;
  }
};

// A refit whose index lists cannot be had at any point of their lay-out
// refits through the block passes: the same p, bit for bit, as with the
// lists (a lane short of memory for them once made the bootstrap end with
// "Insufficient memory"), and the lists' blocks given back.
TEST(BootstrapPasses, ARefitWithoutMemoryForItsListsRefitsThroughTheBlockPasses) {
  Fit fit({exact(1), exact(2)});
  NpmleWorkArea* w = fit.inst->work;
  const PassCase c{"rationed", 37, 3000, true, 6};
  const CaseData d = make_case(c, 99);
  const BootRows rows{c.rows, d.lo.data(), d.hi.data(), d.w.data()};
  BootRefitVectors v{};
  ASSERT_TRUE(bootstrap_refit_reserve(w, &v, c.m));
  BootRefitNote note;
  ASSERT_EQ(bootstrap_refit(w, rows, c.m, false, &v, &note), BOOT_REFIT_CONVERGED);
  const std::vector<double> want(v.p, v.p + c.m);
  bootstrap_refit_free(w, &v);
  RationedPool pool(w->pool);
  NpmleWorkArea area = *w;
  area.pool = &pool.base;
  int without_lists = 0;
  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE(allowed);
    pool.allowed = 1000;
    ASSERT_TRUE(bootstrap_refit_reserve(&area, &v, c.m));
    const int before = pool.held;
    pool.allowed = allowed;
    ASSERT_EQ(bootstrap_refit(&area, rows, c.m, false, &v, &note), BOOT_REFIT_CONVERGED);
    EXPECT_EQ(note.id, 0u);
    EXPECT_EQ(std::memcmp(v.p, want.data(), sizeof(double) * want.size()), 0);
    const bool laid_out = v.plan.L.p != nullptr;
    if (!laid_out) {
      ++without_lists;
      EXPECT_EQ(pool.held, before) << "the lists' blocks were not given back";
    }
    bootstrap_refit_free(&area, &v);
    EXPECT_EQ(pool.held, 0);
    if (laid_out) break;
    ASSERT_LT(allowed, 100);
  }
  EXPECT_GT(without_lists, 5);  // every allocation of the lay-out was refused once
}

TEST(BootstrapPasses, ARowWithoutMassMakesThePassMissing) {
  const PassCase c{"massless", 37, 3000, false, 6};
  CaseData d = make_case(c, 12345);
  // Interval 11 gets no mass; the only row covering it alone is in the last block.
  d.p[11] = 0;
  range_tree_build(d.p.data(), c.m, d.tree.data());
  for (int64_t i = 0; i < c.rows; ++i)
    if (d.lo[i] == 11 && d.hi[i] == 11) d.hi[i] = 12;
  d.lo[2999] = d.hi[2999] = 11;
  const BootRows rows{c.rows, d.lo.data(), d.hi.data(), d.w.data()};
  std::vector<double> acc(static_cast<size_t>(kBootPassSlots) * 2 * static_cast<size_t>(c.m));
  EXPECT_TRUE(npmle_is_missing(bootstrap_em_pass(rows, d.tree.data(), c.m, acc.data())));
  EXPECT_TRUE(npmle_is_missing(bootstrap_icm_pass(rows, d.tree.data(), c.m, acc.data())));
  // Skipped, it changes nothing.
  d.w[2999] = 0;
  EXPECT_FALSE(npmle_is_missing(bootstrap_em_pass(rows, d.tree.data(), c.m, acc.data())));
}

}  // namespace
}  // namespace npmle_test
