// The fit of one sample when the instance pool refuses a block: every
// allocation of a fit is refused in turn. Whichever it is, the fit either
// does without it (the iteration history) or ends with -1 and "Insufficient
// memory"; every block it took is given back once (the record's blocks by
// free_sample_estimate_blocks), and none is given back that it did not take.
// The bootstrap of a fitted sample likewise, on one lane: it ends with 0 (a
// lane short of memory reruns its resample on the calling thread) or with 1
// after "Insufficient memory". The log-rank scores of a fitted pooled
// sample likewise: 0, or 1 after "Insufficient memory".
#include <mutex>
#include <set>
#include <string>

#include "estimation/bootstrap_errors.h"
#include "estimation/homogeneity/homogeneity.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

// Stands in for the instance pool: forwards to it, refuses allocation number
// `refuse` (0-based), and keeps the blocks it handed out.
struct CountingPool {
  KernelPool base;  // first: the extension sees this
  KernelPool* real = nullptr;
  int64_t count = 0;
  int64_t refuse = -1;
  std::set<void*> live;
  int64_t foreign_frees = 0;  // blocks given back that this pool did not hand out
  std::mutex lock;

  static CountingPool* of(KernelPool* p) { return reinterpret_cast<CountingPool*>(p); }
  static void destroy(KernelPool*) {}
  static void* allocate(KernelPool* p, size_t size, uint32_t flags) {
    CountingPool* c = of(p);
    std::lock_guard<std::mutex> g(c->lock);
    if (c->count++ == c->refuse) return nullptr;
    void* b = c->real->ops->allocate(c->real, size, flags);
    if (b != nullptr) c->live.insert(b);
    return b;
  }
  static void free(KernelPool* p, void* block) {
    CountingPool* c = of(p);
    std::lock_guard<std::mutex> g(c->lock);
    if (c->live.erase(block) == 0) {
      ++c->foreign_frees;
      return;  // not ours: a double free or a block of the real pool; left alone
    }
    c->real->ops->free(c->real, block);
  }
};
const KernelPoolOps kCountingOps{sizeof(KernelPoolOps), CountingPool::destroy, CountingPool::allocate,
                                 CountingPool::free};

void quiet(NpmleSettings* s) { s->imputation_on = 0; }

struct Outcome {
  int rc;
  int64_t allocations;
  size_t leaked;
  int64_t foreign_frees;
  bool no_memory_noted;
  bool tree_view_left = false;  // the shared header still shows a sum tree
};

// The counting pool put in place of the instance pool for one operation,
// refusing allocation `refuse`; done() puts the real pool back, counts what
// the operation left and gives it back.
struct PoolSwap {
  Fit& fit;
  NpmleWorkArea* w;
  CountingPool pool;
  size_t journal_before;

  PoolSwap(Fit& f, int64_t refuse) : fit(f), w(f.inst->work), journal_before(f.journal().size()) {
    pool.base.ops = &kCountingOps;
    pool.real = w->pool;
    pool.refuse = refuse;
    w->pool = &pool.base;
  }
  void done(Outcome* out) {
    out->allocations = pool.count;
    w->pool = pool.real;
    out->leaked = pool.live.size();
    out->foreign_frees = pool.foreign_frees;
    out->no_memory_noted = fit.journal().substr(journal_before).find("Insufficient memory") != std::string::npos;
    for (void* b : pool.live) pool.real->ops->free(pool.real, b);
  }
};

// Refuses every allocation of `run` in turn, after a run that refuses none:
// each ends with 0 or, after "Insufficient memory", with `failure_rc`, and
// leaves no block taken and none given back twice.
template <class Run>
void expect_every_refusal_ends_cleanly(Run run, int failure_rc) {
  const Outcome whole = run(-1);
  ASSERT_EQ(whole.rc, 0);
  EXPECT_FALSE(whole.no_memory_noted);
  EXPECT_EQ(whole.leaked, 0u);
  EXPECT_EQ(whole.foreign_frees, 0);
  EXPECT_FALSE(whole.tree_view_left);
  ASSERT_GT(whole.allocations, 5);
  for (int64_t k = 0; k < whole.allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(whole.allocations) + " refused");
    const Outcome o = run(k);
    EXPECT_TRUE(o.rc == 0 || o.rc == failure_rc) << o.rc;
    if (o.rc == failure_rc) {
      EXPECT_TRUE(o.no_memory_noted);
    }
    EXPECT_EQ(o.leaked, 0u);
    EXPECT_EQ(o.foreign_frees, 0);
    EXPECT_FALSE(o.tree_view_left);
  }
}

// One fit of the sample of `obs` (EM and/or ICM) with allocation `refuse`
// refused (-1: none).
Outcome fit_refusing(const std::vector<Obs>& obs, bool em, bool icm, int64_t refuse) {
  Fit fit(obs, quiet);
  EXPECT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  EXPECT_EQ(fit.inst->load_observations(fit.inst), 0);
  MappedSample sample(w, &w->cells[0][0]);
  EXPECT_EQ(sample.map_rc, 0);
  w->settings->use_em = em;
  w->settings->use_icm = icm;
  PoolSwap swap(fit, refuse);
  Outcome out{};
  out.rc = estimate_npmle(w, &sample.ctx, sample.intervals, &sample.e);
  free_sample_estimate_blocks(w, &sample.e);
  swap.done(&out);
  return out;
}

TEST(SampleFitMemory, EveryRefusedBlockEndsCleanly) {
  // Twelve Turnbull intervals: ICM steps need three at least.
  const std::vector<Obs> obs = grid_rows(60);
  struct Method {
    const char* name;
    bool em, icm;
  };
  for (const Method& m : {Method{"EM", true, false}, Method{"ICM", false, true}, Method{"EMICM", true, true}}) {
    SCOPED_TRACE(m.name);
    expect_every_refusal_ends_cleanly([&](int64_t k) { return fit_refusing(obs, m.em, m.icm, k); }, -1);
  }
}

void bootstrap_only(NpmleSettings* s) {
  s->imputation_on = 0;
  s->bootstrap_on = 1;
  s->bootstrap_resamples = 6;
  s->bootstrap_seed = 11;
}

// The bootstrap of the fitted sample of `obs` with allocation `refuse`
// refused (-1: none); the fit itself takes the instance pool's blocks.
Outcome bootstrap_refusing(const std::vector<Obs>& obs, int64_t refuse) {
  Fit fit(obs, bootstrap_only);
  EXPECT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  EXPECT_EQ(fit.inst->load_observations(fit.inst), 0);
  MappedSample sample(w, &w->cells[0][0]);
  EXPECT_EQ(sample.map_rc, 0);
  SampleFitOptions options;
  options.store_events = false;
  EXPECT_EQ(sample.fit(options), 0);
  SampleEstimate& e = sample.e;
  // One lane: the count of allocations, and so which one is refused, is
  // then the same in every run.
  w->cpu_count = 1;
  // The stream of the estimate's own bootstrap, from the instance pool.
  npmle_free(w, w->rng_boot);
  w->rng_boot = nullptr;
  PoolSwap swap(fit, refuse);
  Outcome out{};
  out.rc = bootstrap_standard_errors(w, &sample.ctx, *sample.table, sample.intervals, &e);
  // What the bootstrap keeps: its results and its stream.
  npmle_free(w, e.boot_var);
  npmle_free(w, e.boot_extra1);
  e.boot_var = e.boot_extra1 = e.boot_extra2 = nullptr;
  npmle_free(w, w->rng_boot);
  w->rng_boot = nullptr;
  swap.done(&out);
  return out;
}

TEST(SampleFitMemory, EveryRefusedBlockOfTheBootstrapEndsCleanly) {
  const std::vector<Obs> obs = grid_rows(60);
  expect_every_refusal_ends_cleanly([&](int64_t k) { return bootstrap_refusing(obs, k); }, 1);
}

void test_draws(NpmleSettings* s) {
  s->imputation_on = 0;
  s->test_draws = 20;
}

// The log-rank scores of the pooled sample of `obs` (two groups) with
// allocation `refuse` refused (-1: none); the pooled fit takes the instance
// pool's blocks.
Outcome scores_refusing(const std::vector<Obs>& obs, int64_t refuse) {
  Fit fit(obs, test_draws);
  EXPECT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  EXPECT_EQ(fit.inst->load_observations(fit.inst), 0);
  EXPECT_GE(w->pooled_count, 1);
  MappedSample sample(w, &w->pooled[0]);
  EXPECT_EQ(sample.map_rc, 0);
  EXPECT_EQ(sample.fit({}), 0);
  EXPECT_EQ(sample.e.converged, 1);
  w->cpu_count = 1;  // the same count of allocations in every run
  npmle_free(w, w->rng_impute);
  w->rng_impute = nullptr;
  PoolSwap swap(fit, refuse);
  StratumTestPart part{};
  Outcome out{};
  EXPECT_EQ(w->header.prob_tree, nullptr);
  out.rc = compute_test_scores(w, &sample.ctx, &sample.e, &part, w->settings);
  out.tree_view_left = w->header.prob_tree != nullptr;
  // What the scores keep: the part's block and the stream.
  npmle_free(w, part.scores);
  npmle_free(w, w->rng_impute);
  w->rng_impute = nullptr;
  swap.done(&out);
  return out;
}

TEST(SampleFitMemory, EveryRefusedBlockOfTheLogRankScoresEndsCleanly) {
  const std::vector<Obs> obs = grid_rows(60, 1, 1, 2);
  expect_every_refusal_ends_cleanly([&](int64_t k) { return scores_refusing(obs, k); }, 1);
}

}  // namespace
}  // namespace npmle_test
