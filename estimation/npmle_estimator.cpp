// The NPMLE of one sample (Turnbull, 1976; Wellner and Zhan, 1997): maximises
// l(p) = sum_i w_i log S_i, S_i = sum_{j=lo_i..hi_i} p_j, over probability
// vectors on the m Turnbull intervals by the EM / ICM loop (em_icm_loop.h)
// over this file's passes. A step that lowers l by more than 1e-8, meets a
// row without mass, a zero second derivative or a negative probability is
// undone and counts against the iteration limit; every counted iteration is
// recorded in the history table. After convergence the Kuhn-Tucker
// conditions are checked on the reduced gradient.
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "estimation/em_icm_loop.h"
#include "estimation/iteration_history.h"
#include "estimation/prefix_sums.h"
#include "estimation/range_gather.h"
#include "estimation/range_tree.h"
#include "estimation/row_columns.h"
#include "estimation/row_pass.h"
#include "estimation/unique_rows.h"

namespace {

constexpr double kZeroMass = 1e-8;       // p_j below this is "zero" for Kuhn-Tucker
constexpr double kKktTolerance = -1e-4;  // most negative reduced gradient allowed
constexpr double kTinyRiskSet = 1e-4;    // numbers at risk below this end the events

struct Vectors {
  double* p;       // current p
  double* prev;    // p before the last step
  double* tree;    // sum tree of p (2m)
  double* pre;     // prefix pairs of p: hi then lo parts (2(m + 1))
  double* expect;  // E_j of the last EM pass
  double* g;       // ICM: first derivatives, then targets, then pooled block values (m - 1)
  double* h;       // ICM: second derivatives, then weights, then pooled block weights (m - 1)
  double* Fnew;    // ICM: expanded F (m - 1)
  int32_t* len;    // ICM: block lengths (m - 1)
};

EmIcmVectors loop_view(Vectors* v) {
  return EmIcmVectors{v->p, v->prev, v->tree, v->expect, v->g, v->h, v->Fnew, v->len};
}

// The shared views of the current p for a pass: its sum tree and its prefix pairs.
void share_p(NpmleWorkArea* w, int32_t m, Vectors* v) {
  range_tree_build(v->p, m, v->tree);
  w->header.prob = v->p;
  w->header.prob_tree = v->tree;
  w->header.prefix_hi = v->pre;
  w->header.prefix_lo = v->pre + (m + 1);
  w->header.prefix_bound = prefix_sums_build(v->p, m, v->pre, v->pre + (m + 1));
}

// The sample's distinct ranges as arrays and the gather plan over them
// (range_gather.h): the passes of the estimator run on these.
struct Rows {
  int32_t* lo = nullptr;
  int32_t* hi = nullptr;
  double* w = nullptr;
  int64_t* node_start = nullptr;  // starts of the node lists (2m + 1)
  void* block = nullptr;          // the plan's lists
  double* add = nullptr;          // node sums of the EM and Kuhn-Tucker passes (2m)
  GatherPlan plan;
};

void free_rows(NpmleWorkArea* w, Rows* r) {
  npmle_free(w, r->lo);
  npmle_free(w, r->w);
  npmle_free(w, r->block);
  npmle_free(w, r->add);
  npmle_free(w, r->node_start);
  *r = Rows{};
}

// Copies the distinct ranges of ctx into arrays and builds their plan; -1
// when memory runs out.
int build_rows(NpmleWorkArea* w, const SampleContext* ctx, int32_t m, Rows* out) {
  VqRowStore* rs = w->rowstore;
  const int64_t R = rs->row_count(ctx->index_table);
  const size_t n = static_cast<size_t>(std::max<int64_t>(R, 1));
  out->lo = static_cast<int32_t*>(npmle_alloc(w, 2 * n * sizeof(int32_t)));
  out->w = static_cast<double*>(npmle_alloc(w, n * sizeof(double)));
  out->add = static_cast<double*>(npmle_alloc(w, 2 * static_cast<size_t>(m) * sizeof(double)));
  out->node_start = static_cast<int64_t*>(npmle_alloc(w, (2 * static_cast<size_t>(m) + 1) * sizeof(int64_t)));
  if (out->lo == nullptr || out->w == nullptr || out->add == nullptr || out->node_start == nullptr) return -1;
  out->hi = out->lo + n;
  // The ranges and frequencies into the arrays, by blocks of rows, side by
  // side from the number of rows whose passes run on the row store's
  // workers (each block writes its own rows).
  constexpr int64_t kReadBlockRows = 8192;
  if (R > 0 && (rs->row_at(ctx->index_table, R - 1) == nullptr || rs->row_at(ctx->sample_rows, R - 1) == nullptr))
    return -1;
  struct Read {
    VqRowStore* rs;
    const SampleContext* ctx;
    Rows* out;
    int64_t rows;
  } read{rs, ctx, out, R};
  auto read_block = [](void* arg, int64_t b) {
    const auto* r = static_cast<const Read*>(arg);
    for (int64_t i = b * kReadBlockRows, end = std::min(r->rows, i + kReadBlockRows); i < end; ++i) {
      const double* ix = r->rs->row_at(r->ctx->index_table, i);
      const double* fr = r->rs->row_at(r->ctx->sample_rows, i);
      r->out->lo[i] = static_cast<int32_t>(ix[RANGE_LO]);
      r->out->hi[i] = static_cast<int32_t>(ix[RANGE_HI]);
      r->out->w[i] = fr[SAMPLE_FREQUENCY];
    }
  };
  const int64_t read_blocks = (R + kReadBlockRows - 1) / kReadBlockRows;
  if (read_blocks > 0) run_items(R >= kGatherParallelRows ? rs : nullptr, read_blocks, read_blocks, read_block, &read);
  // The node lists are counted and filled per block of rows in parallel.
  auto* scratch = static_cast<int32_t*>(npmle_alloc(w, gather_scratch_count(m, R) * sizeof(int32_t)));
  if (scratch == nullptr) return -1;
  const int64_t entries = gather_entries_parallel(rs, out->lo, out->hi, R, m, out->node_start, scratch);
  out->block = npmle_alloc(w, gather_plan_bytes(m, R, entries));
  if (out->block != nullptr)
    gather_plan_build_parallel(rs, &out->plan, out->block, out->lo, out->hi, out->w, R, m, entries, out->node_start,
                               scratch);
  npmle_free(w, scratch);
  return out->block == nullptr ? -1 : 0;
}

GatherProb prob_view(const NpmleWorkArea* w) {
  return GatherProb{w->header.prob_tree, w->header.prefix_hi, w->header.prefix_lo, w->header.prefix_bound};
}

// EM pass on p: l(p) and E_j = p_j sum_{rows covering j} w_i / S_i.
int em_pass(NpmleWorkArea* w, Rows* rows, int32_t m, Vectors* v, double* loglike) {
  share_p(w, m, v);
  double ll = 0;
  if (!gather_pass(w->rowstore, &rows->plan, prob_view(w), GatherKind::kEm, rows->add, nullptr, nullptr, &ll)) {
    *loglike = npmle_missing();
    return 0;
  }
  *loglike = ll;
  range_tree_push_down(rows->add, m);
  for (int32_t j = 0; j < m; ++j) v->expect[j] = v->p[j] * rows->add[m + j];
  return 0;
}

// ICM pass on p: l(p) and g_k, h_k (k = 0..m-2) into v->g and v->h.
int icm_pass(NpmleWorkArea* w, Rows* rows, int32_t m, Vectors* v, double* loglike) {
  share_p(w, m, v);
  double ll = 0;
  *loglike = gather_pass(w->rowstore, &rows->plan, prob_view(w), GatherKind::kIcm, nullptr, v->g, v->h, &ll)
                 ? ll
                 : npmle_missing();
  return 0;
}

// The estimator's passes for the EM / ICM loop.
struct EstimatorPasses {
  NpmleWorkArea* w;
  Rows* rows;
  int32_t m;
  Vectors* v;
  int em(double* loglike) { return em_pass(w, rows, m, v, loglike); }
  int icm(double* loglike) { return icm_pass(w, rows, m, v, loglike); }
};

// Kuhn-Tucker pass: G_j = N - sum_{rows covering j} w_i / S_i.
int kkt_pass(NpmleWorkArea* w, Rows* rows, int32_t m, Vectors* v, double* G, bool* ok) {
  share_p(w, m, v);
  double N = 0;
  *ok = gather_pass(w->rowstore, &rows->plan, prob_view(w), GatherKind::kKuhnTucker, rows->add, nullptr, nullptr, &N);
  if (*ok) range_tree_push_down(rows->add, m);
  for (int32_t j = 0; j < m && *ok; ++j) {
    G[j] = N - rows->add[m + j];
    if (npmle_is_missing(v->p[j]) || !std::isfinite(G[j])) *ok = false;
  }
  for (int32_t j = 0; j < m; ++j) {
    if (!*ok) {
      G[j] = 0;
      continue;
    }
    if (std::fabs(v->p[j]) < kZeroMass) {
      if (G[j] < kKktTolerance) *ok = false;
    } else {
      G[j] = 0;
    }
  }
  return 0;
}

void free_vectors(NpmleWorkArea* w, Vectors* v) {
  // No view of the shared header may outlive the vectors it shows.
  if (w->header.prob == v->p) w->header.prob = nullptr;
  if (w->header.prob_tree == v->tree) w->header.prob_tree = nullptr;
  for (double* d : {v->p, v->prev, v->tree, v->pre, v->expect, v->g, v->h, v->Fnew}) npmle_free(w, d);
  npmle_free(w, v->len);
  *v = Vectors{};
  w->header.prefix_hi = w->header.prefix_lo = nullptr;  // the pairs are gone
}

// Everything a fit holds while it runs, given back on every way out: the
// work vectors, the reduced gradient, the history's columns (the table
// itself goes to the record) and the rows of the passes.
struct FitWork {
  NpmleWorkArea* w;
  Rows rows;
  Vectors v{};
  PoolBlock<double> G;
  IterationHistory hist{};
  explicit FitWork(NpmleWorkArea* work) : w(work), G(work) {}
  FitWork(const FitWork&) = delete;
  FitWork& operator=(const FitWork&) = delete;
  ~FitWork() {
    free_vectors(w, &v);
    history_free_columns(w, &hist);
    free_rows(w, &rows);
  }
};

// The passes read the sample's distinct ranges from plain arrays; the row
// tables of the distinct ranges are given back at once and the caller's
// tables are left as they are. -1 after a message.
[[nodiscard]] NpmleStatus prepare_rows(NpmleWorkArea* w, SampleContext* ctx, int32_t m, Rows* rows) {
  SampleContext unique{};
  if (build_unique_rows(w, ctx, m, &unique) != 0) return -1;
  const int rc = build_rows(w, &unique, m, rows);
  release_unique_rows(w, &unique);
  if (rc != 0) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  }
  return 0;
}

double* doubles(NpmleWorkArea* w, int64_t k) {
  return static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(k)));
}

// The vectors of every pass. false when memory runs out.
[[nodiscard]] bool allocate_vectors(NpmleWorkArea* w, int32_t m, Vectors* v) {
  v->p = doubles(w, m);
  v->prev = doubles(w, m);
  v->tree = doubles(w, 2 * static_cast<int64_t>(m));
  v->pre = doubles(w, 2 * (static_cast<int64_t>(m) + 1));
  v->expect = doubles(w, m);
  return v->p && v->prev && v->tree && v->pre && v->expect;
}

// The scratch of the ICM steps. false when memory runs out.
[[nodiscard]] bool allocate_icm_scratch(NpmleWorkArea* w, int32_t m, Vectors* v) {
  v->g = doubles(w, m - 1);
  v->h = doubles(w, m - 1);
  v->Fnew = doubles(w, m - 1);
  v->len = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * static_cast<size_t>(m - 1)));
  return v->g && v->h && v->Fnew && v->len;
}

// The NOTE or WARNING on how the loop ended.
void report_outcome(NpmleWorkArea* w, const EmIcmResult& fit, bool kkt_ok) {
  HostMsgArg a = host_arg_int(fit.iterations);
  if (fit.end == EmIcmEnd::kConverged) {
    npmle_log_message(w, SEV_NOTE, MSG_NPMLE_CONVERGED, &a, 1);
    npmle_log_message(w, kkt_ok ? SEV_NOTE : SEV_WARNING, kkt_ok ? MSG_NPMLE_KKT_MET : MSG_NPMLE_KKT_FAILED);
  } else if (fit.iterations == fit.limit) {
    npmle_log_message(w, SEV_WARNING, MSG_NPMLE_ITER_LIMIT, &a, 1);
  } else {
    npmle_log_message(w, SEV_WARNING, MSG_NPMLE_NOT_CONVERGED);
  }
}

// p, F, S, the reduced gradient and the intervals' ends into the record (one
// block of 6m doubles). false when memory runs out.
[[nodiscard]] bool store_estimates(NpmleWorkArea* w, RowTable* intervals, int32_t m, const Vectors& v, const double* G,
                                   SampleEstimate* est) {
  npmle_free(w, est->prob);
  double* block = doubles(w, 6 * static_cast<int64_t>(m));
  if (block == nullptr) {
    est->prob = nullptr;
    est->m = 0;
    return false;
  }
  est->m = m;
  est->prob = block;
  est->cdf = block + m;
  est->surv = block + 2 * static_cast<int64_t>(m);
  est->gradient = block + 3 * static_cast<int64_t>(m);
  est->left_ends = block + 4 * static_cast<int64_t>(m);
  est->right_ends = block + 5 * static_cast<int64_t>(m);
  double F = 0;
  for (int32_t j = 0; j < m; ++j) {
    const double* iv = w->rowstore->row_at(intervals, j);
    est->left_ends[j] = iv[INTERVAL_LEFT];
    est->right_ends[j] = iv[INTERVAL_RIGHT];
    est->prob[j] = v.p[j];
    F = std::min(std::max(F + v.p[j], 0.0), 1.0);
    est->cdf[j] = F;
    est->surv[j] = 1.0 - F;
    est->gradient[j] = G[j];
  }
  w->header.prob = est->prob;
  return true;
}

// Expected events, numbers at risk and their ratio from an EM pass on the
// final p (one block of 3m doubles). false when memory runs out.
[[nodiscard]] bool store_events(NpmleWorkArea* w, Rows* rows, int32_t m, Vectors* v, SampleEstimate* est) {
  npmle_free(w, est->events);
  PoolBlock<double> block(w, 3 * static_cast<size_t>(m));
  double ll = 0;
  if (!block || em_pass(w, rows, m, v, &ll) != 0) {
    est->events = est->at_risk = est->hazard_ratio = nullptr;
    return false;
  }
  est->events = block.release();
  est->at_risk = est->events + m;
  est->hazard_ratio = est->events + 2 * static_cast<int64_t>(m);
  if (!npmle_is_missing(ll)) {
    double total = 0;
    for (int32_t j = 0; j < m; ++j) total += v->expect[j];
    for (int32_t j = 0; j < m; ++j) {
      est->events[j] = v->expect[j];
      est->at_risk[j] = total;
      if (std::fabs(total) < kTinyRiskSet) break;
      est->hazard_ratio[j] = est->events[j] / est->at_risk[j];
      total -= est->events[j];
    }
  }
  return true;
}

NpmleStatus no_memory(NpmleWorkArea* w) {
  npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
  return -1;
}

}  // namespace

NpmleStatus estimate_npmle(NpmleWorkArea* w, SampleContext* ctx, RowTable* intervals, SampleEstimate* est,
                           const SampleFitOptions& options) {
  VqRowStore* rs = w->rowstore;
  const int64_t m64 = intervals ? rs->row_count(intervals) : 0;
  const int64_t n = (ctx && ctx->index_table) ? rs->row_count(ctx->index_table) : 0;
  if (m64 == 0 || n == 0 || m64 > (int64_t{1} << 26)) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_BAD_DATA);
    return -1;
  }
  const int32_t m = static_cast<int32_t>(m64);
  FitWork fw(w);
  if (prepare_rows(w, ctx, m, &fw.rows) != 0) return -1;
  w->header.m = m;
  w->header.dim = m - 1;
  w->header.tree_leaves = m;
  history_create(w, m, &fw.hist);
  est->history = fw.hist.table;
  const NpmleSettings* st = w->settings;
  if (!allocate_vectors(w, m, &fw.v) || !fw.G.reset(m)) return no_memory(w);
  if (!st->use_em && !st->use_icm) return 1;
  if (m < 3 && st->use_icm && options.note_icm_too_few) npmle_log_message(w, SEV_NOTE, MSG_NPMLE_ICM_TOO_FEW);
  EmIcmPolicy policy = em_icm_policy(st, m);  // EM only below three intervals
  policy.singular = IcmSingular::kUndo;       // a zero second derivative undoes the step
  policy.undo_nonfinite_target = true;
  policy.work = w;
  policy.history = &fw.hist;
  Vectors& v = fw.v;
  for (int32_t j = 0; j < m; ++j) v.p[j] = 1.0 / m;
  std::memcpy(v.prev, v.p, sizeof(double) * static_cast<size_t>(m));
  if (policy.use_icm && !allocate_icm_scratch(w, m, &v)) return no_memory(w);
  // The iterations: hundreds of short passes back to back, for which the
  // store keeps its workers awake.
  EstimatorPasses passes{w, &fw.rows, m, &v};
  EmIcmVectors loop = loop_view(&v);
  EmIcmResult fit;
  {
    HeldWorkers held(rs);
    fit = em_icm_iterate(passes, policy, m, &loop);
  }
  if (fit.end == EmIcmEnd::kFailed) return no_memory(w);
  assert(fit.end != EmIcmEnd::kSingular);  // the estimator undoes a singular step
  // Kuhn-Tucker check.
  const bool converged = fit.end == EmIcmEnd::kConverged;
  bool kkt_ok = false;
  double* G = fw.G.get();
  std::fill(G, G + m, 0.0);
  if (converged && kkt_pass(w, &fw.rows, m, &v, G, &kkt_ok) != 0) kkt_ok = false;
  // Record and report.
  est->converged = converged ? 1 : 0;
  est->kkt_ok = kkt_ok ? 1 : 0;
  est->iterations = static_cast<int32_t>(fit.iterations);
  if (options.note_outcome) report_outcome(w, fit, kkt_ok);
  if (options.store_estimates && !store_estimates(w, intervals, m, v, G, est)) return no_memory(w);
  if (options.store_events && !store_events(w, &fw.rows, m, &v, est)) return no_memory(w);
  // The passes after this one find the record's p in the shared header
  // (they build their own sum trees over it); the work vectors' views go.
  free_vectors(w, &v);
  if (options.store_estimates) w->header.prob = est->prob;
  return 0;
}
