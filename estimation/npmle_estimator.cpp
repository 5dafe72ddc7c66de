// The NPMLE of one sample (Turnbull, 1976; Wellner and Zhan, 1997): maximises
// l(p) = sum_i w_i log S_i, S_i = sum_{j=lo_i..hi_i} p_j, over probability
// vectors on the m Turnbull intervals by EM (self-consistency) steps, ICM
// steps (a Newton step on F with a diagonal Hessian, projected on monotone
// sequences by weighted pool adjacent violators), or both alternately
// (EMICM). A step that lowers l by more than 1e-8, meets a row without mass,
// a zero second derivative or a negative probability is undone and counts
// against the iteration limit. After convergence the Kuhn-Tucker conditions
// are checked on the reduced gradient.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "estimation/iteration_history.h"
#include "estimation/pool_adjacent_violators.h"
#include "estimation/prefix_sums.h"
#include "estimation/range_gather.h"
#include "estimation/range_tree.h"
#include "estimation/unique_rows.h"

namespace {

constexpr double kInitialLoglike = -1.3407807929943e154;  // below any log-likelihood
constexpr double kDecreaseTolerance = 1e-8;                // allowed drop of l in a step
constexpr double kZeroMass = 1e-8;                         // p_j below this is "zero" for Kuhn-Tucker
constexpr double kKktTolerance = -1e-4;                    // most negative reduced gradient allowed
constexpr double kTinyRiskSet = 1e-4;                      // numbers at risk below this end the events

struct Vectors {
  double* p;          // current p
  double* prev;       // p before the last step
  double* tree;       // sum tree of p (2m)
  double* pre;        // prefix pairs of p: hi then lo parts (2(m + 1))
  double* expect;     // E_j of the last EM pass
  double* F;          // ICM: cumulative F_k (m - 1)
  double* y;          // ICM: targets, then pooled block values (m - 1)
  double* v;          // ICM: weights, then pooled block weights (m - 1)
  double* Fnew;       // ICM: expanded F (m - 1)
  int32_t* len;       // ICM: block lengths (m - 1)
};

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
  void* block = nullptr;   // the plan's lists
  double* add = nullptr;   // node sums of the EM and Kuhn-Tucker passes (2m)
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
  // Both tables were appended in order: their rows are read by pointer.
  if (rs->open_table(ctx->index_table, ROWSTORE_OPEN_READ) != ROWSTORE_OK) return -1;
  if (rs->open_table(ctx->sample_rows, ROWSTORE_OPEN_READ) != ROWSTORE_OK) {
    rs->close_table(ctx->index_table, 0);
    return -1;
  }
  for (int64_t i = 0; i < R; ++i) {
    const double* ix = rs->next_row(ctx->index_table, 0);
    const double* fr = rs->next_row(ctx->sample_rows, 0);
    out->lo[i] = static_cast<int32_t>(ix[0]);
    out->hi[i] = static_cast<int32_t>(ix[1]);
    out->w[i] = fr[0];
  }
  rs->close_table(ctx->index_table, 0);
  rs->close_table(ctx->sample_rows, 0);
  // The node lists are counted and filled per block of rows in parallel.
  auto* scratch = static_cast<int32_t*>(npmle_alloc(w, gather_scratch_count(m, R) * sizeof(int32_t)));
  if (scratch == nullptr) return -1;
  const int64_t entries = gather_entries_parallel(rs, out->lo, out->hi, R, m, out->node_start, scratch);
  out->block = npmle_alloc(w, gather_plan_bytes(m, R, entries));
  if (out->block != nullptr)
    gather_plan_build_parallel(rs, &out->plan, out->block, out->lo, out->hi, out->w, R, m, entries,
                               out->node_start, scratch);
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

// ICM pass on p: l(p) and g_k, h_k (k = 0..m-2) into v->y and v->v.
int icm_pass(NpmleWorkArea* w, Rows* rows, int32_t m, Vectors* v, double* loglike) {
  share_p(w, m, v);
  double ll = 0;
  *loglike = gather_pass(w->rowstore, &rows->plan, prob_view(w), GatherKind::kIcm, nullptr, v->y, v->v, &ll)
                 ? ll
                 : npmle_missing();
  return 0;
}

// The ICM update of p from g (in v->y) and h (in v->v); false when the step
// cannot be taken (zero second derivative or a negative probability).
bool icm_update(int32_t m, Vectors* v) {
  const int32_t n = m - 1;
  double F = 0;
  for (int32_t k = 0; k < n; ++k) {
    F += v->p[k];
    const double g = v->y[k], h = v->v[k];
    if (h == 0) return false;
    v->F[k] = F;
    v->y[k] = F - g / h;  // Newton target
    v->v[k] = -h;         // positive weight
    if (!(v->v[k] > 0) || !std::isfinite(v->y[k])) return false;
  }
  int blocks = 0;
  pava_pool(n, v->y, v->v, v->len, &blocks);
  pava_expand(blocks, v->y, v->len, v->Fnew);
  double prevF = 0;
  for (int32_t j = 0; j < m; ++j) {
    const double Fj = j < n ? v->Fnew[j] : 1.0;
    const double pj = Fj - prevF;
    if (pj < 0) return false;
    v->tree[j] = pj;  // staged; copied into p only when the whole step is valid
    prevF = Fj;
  }
  std::memcpy(v->p, v->tree, sizeof(double) * static_cast<size_t>(m));
  return true;
}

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
  for (double* d : {v->p, v->prev, v->tree, v->pre, v->expect, v->F, v->y, v->v, v->Fnew}) npmle_free(w, d);
  npmle_free(w, v->len);
  *v = Vectors{};
  w->header.prefix_hi = w->header.prefix_lo = nullptr;  // the pairs are gone
}

}  // namespace

int estimate_npmle(NpmleWorkArea* w, SampleContext* ctx, RowTable* intervals, SampleEstimate* est,
                   const uint8_t* flags) {
  if (flags == nullptr) return 1;
  VqRowStore* rs = w->rowstore;
  const int64_t m64 = intervals ? rs->row_count(intervals) : 0;
  const int64_t n = (ctx && ctx->index_table) ? rs->row_count(ctx->index_table) : 0;
  if (m64 == 0 || n == 0 || m64 > (int64_t{1} << 26)) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_BAD_DATA);
    return -1;
  }
  const int32_t m = static_cast<int32_t>(m64);
  // The likelihood passes run over the sample's distinct ranges; the
  // caller's tables are left as they are.
  SampleContext unique{};
  if (build_unique_rows(w, ctx, m, &unique) != 0) return -1;
  struct UniqueRowsGuard {
    NpmleWorkArea* w;
    SampleContext* u;
    ~UniqueRowsGuard() { release_unique_rows(w, u); }
  } unique_guard{w, &unique};
  // The passes read the distinct ranges from plain arrays; the row tables
  // are given back at once.
  Rows rows;
  struct RowsGuard {
    NpmleWorkArea* w;
    Rows* r;
    ~RowsGuard() { free_rows(w, r); }
  } rows_guard{w, &rows};
  if (build_rows(w, &unique, m, &rows) != 0) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  }
  release_unique_rows(w, &unique);
  w->header.m = m;
  w->header.dim = m - 1;
  w->header.tree_leaves = m;
  // The iteration history.
  IterationHistory hist;
  history_create(w, m, &hist);
  est->history = hist.table;
  // Work vectors and settings.
  Vectors v{};
  auto dbl = [&](int64_t k) { return static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(k))); };
  v.p = dbl(m);
  v.prev = dbl(m);
  v.tree = dbl(2 * static_cast<int64_t>(m));
  v.pre = dbl(2 * (static_cast<int64_t>(m) + 1));
  v.expect = dbl(m);
  double* G = nullptr;
  if (!v.p || !v.prev || !v.tree || !v.pre || !v.expect || !(G = dbl(m))) {
    free_vectors(w, &v);
    npmle_free(w, G);
    history_free_columns(w, &hist);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  }
  const NpmleSettings* st = w->settings;
  int64_t limit = st->max_iterations;
  const double tol = st->tol_loglike;
  int use_em = st->use_em, use_icm = st->use_icm;
  if (!use_em && !use_icm) {
    free_vectors(w, &v);
    npmle_free(w, G);
    history_free_columns(w, &hist);
    return 1;
  }
  if (m < 3 && use_icm) {
    if (!flags[0]) npmle_log_message(w, SEV_NOTE, MSG_NPMLE_ICM_TOO_FEW);
    use_icm = 0;
    use_em = 1;
  }
  // Starting values and ICM scratch.
  for (int32_t j = 0; j < m; ++j) v.p[j] = 1.0 / m;
  std::memcpy(v.prev, v.p, sizeof(double) * static_cast<size_t>(m));
  if (use_icm) {
    v.F = dbl(m - 1);
    v.y = dbl(m - 1);
    v.v = dbl(m - 1);
    v.Fnew = dbl(m - 1);
    v.len = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * static_cast<size_t>(m - 1)));
    if (!v.F || !v.y || !v.v || !v.Fnew || !v.len) {
      free_vectors(w, &v);
      npmle_free(w, G);
      history_free_columns(w, &hist);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return -1;
    }
  }
  double L_prev = kInitialLoglike, L_prev2 = kInitialLoglike;
  char label[4] = "   ";
  int64_t i = 0;
  bool undo = false, converged = false, failed = false;
  bool take_em = use_em != 0;
  // The iteration loop.
  for (;;) {
    if (i >= limit) break;
    double ll = 0;
    bool step_ok = true;
    if (take_em) {
      if (em_pass(w, &rows, m, &v, &ll) != 0) {
        failed = true;
        break;
      }
      if (npmle_is_missing(ll) || ll < L_prev - kDecreaseTolerance) {
        step_ok = false;
      } else {
        if (undo) undo = false;
        else history_record(w, &hist, i++, v.p, ll, label);
        if (std::fabs(ll - L_prev) < tol) {
          converged = true;
          break;
        }
        std::memcpy(v.prev, v.p, sizeof(double) * static_cast<size_t>(m));
        L_prev2 = L_prev;
        L_prev = ll;
        if (i >= limit) break;
        std::memcpy(label, "EM ", 4);
        // Self-consistency step: p_j = E_j / sum_k E_k.
        double total = 0;
        for (int32_t j = 0; j < m; ++j) total += v.expect[j];
        for (int32_t j = 0; j < m; ++j) v.p[j] = v.expect[j] / total;
        take_em = !use_icm;
        continue;
      }
    } else {
      if (icm_pass(w, &rows, m, &v, &ll) != 0) {
        failed = true;
        break;
      }
      if (npmle_is_missing(ll) || ll < L_prev - kDecreaseTolerance) {
        step_ok = false;
      } else {
        history_record(w, &hist, i++, v.p, ll, label);
        if (std::fabs(ll - L_prev) < tol) {
          converged = true;
          break;
        }
        std::memcpy(v.prev, v.p, sizeof(double) * static_cast<size_t>(m));
        L_prev2 = L_prev;
        L_prev = ll;
        if (i >= limit) break;
        std::memcpy(label, "ICM", 4);
        if (icm_update(m, &v)) {
          take_em = use_em != 0;
          continue;
        }
        step_ok = false;
      }
    }
    if (!step_ok) {
      // Undo: back to the previous p; the failed step counts against the limit.
      std::memcpy(v.p, v.prev, sizeof(double) * static_cast<size_t>(m));
      --limit;
      L_prev = L_prev2;
      undo = true;
      if (i >= limit) break;
      take_em = true;  // re-evaluates the restored p without recording it
    }
  }
  if (failed) {
    free_vectors(w, &v);
    npmle_free(w, G);
    history_free_columns(w, &hist);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  }
  // Kuhn-Tucker check.
  bool kkt_ok = false;
  std::fill(G, G + m, 0.0);
  if (converged && kkt_pass(w, &rows, m, &v, G, &kkt_ok) != 0) kkt_ok = false;
  // Record and report.
  est->converged = converged ? 1 : 0;
  est->kkt_ok = kkt_ok ? 1 : 0;
  est->iterations = static_cast<int32_t>(i);
  if (!flags[1]) {
    if (converged) {
      HostMsgArg a = host_arg_int(i);
      npmle_log_message(w, SEV_NOTE, MSG_NPMLE_CONVERGED, &a, 1);
      npmle_log_message(w, kkt_ok ? SEV_NOTE : SEV_WARNING, kkt_ok ? MSG_NPMLE_KKT_MET : MSG_NPMLE_KKT_FAILED);
    } else if (i == limit) {
      HostMsgArg a = host_arg_int(i);
      npmle_log_message(w, SEV_WARNING, MSG_NPMLE_ITER_LIMIT, &a, 1);
    } else {
      npmle_log_message(w, SEV_WARNING, MSG_NPMLE_NOT_CONVERGED);
    }
  }
  // The estimates.
  if (!flags[2]) {
    npmle_free(w, est->prob);
    double* block = dbl(6 * static_cast<int64_t>(m));
    if (block == nullptr) {
      est->prob = nullptr;
      est->m = 0;
      free_vectors(w, &v);
      npmle_free(w, G);
      history_free_columns(w, &hist);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return -1;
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
      const double* iv = rs->row_at(intervals, j);
      est->left_ends[j] = iv[INTERVAL_LEFT];
      est->right_ends[j] = iv[INTERVAL_RIGHT];
      est->prob[j] = v.p[j];
      F = std::min(std::max(F + v.p[j], 0.0), 1.0);
      est->cdf[j] = F;
      est->surv[j] = 1.0 - F;
      est->gradient[j] = G[j];
    }
    w->header.prob = est->prob;
  }
  // Expected events and numbers at risk.
  if (!flags[3]) {
    npmle_free(w, est->events);
    double* block = dbl(3 * static_cast<int64_t>(m));
    double ll = 0;
    if (block == nullptr || em_pass(w, &rows, m, &v, &ll) != 0) {
      npmle_free(w, block);
      est->events = est->at_risk = est->hazard_ratio = nullptr;
      free_vectors(w, &v);
      npmle_free(w, G);
      history_free_columns(w, &hist);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return -1;
    }
    est->events = block;
    est->at_risk = block + m;
    est->hazard_ratio = block + 2 * static_cast<int64_t>(m);
    if (!npmle_is_missing(ll)) {
      double total = 0;
      for (int32_t j = 0; j < m; ++j) total += v.expect[j];
      for (int32_t j = 0; j < m; ++j) {
        est->events[j] = v.expect[j];
        est->at_risk[j] = total;
        if (std::fabs(total) < kTinyRiskSet) break;
        est->hazard_ratio[j] = est->events[j] / est->at_risk[j];
        total -= est->events[j];
      }
    }
  }
  // The passes after this one find the record's p in the shared
  // header (they build their own sum trees over it).
  free_vectors(w, &v);
  if (!flags[2]) w->header.prob = est->prob;
  npmle_free(w, G);
  history_free_columns(w, &hist);
  return 0;
}
