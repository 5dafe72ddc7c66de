// Imputation standard errors of S_j (Pan, 2000, "A multiple imputation
// approach to Cox regression with interval-censored data", adapted to the
// survival function): the between-imputation variance of product-limit
// estimates from data whose censored events are drawn from the NPMLE, plus a
// Greenwood-type variance of the product-limit estimate built from the
// NPMLE's expected event counts. The random stream restarts from `seed` for
// every sample.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "estimation/npmle_passes.h"
#include "estimation/range_tree.h"
#include "estimation/row_pass.h"

namespace {

// Imputation pass: one event interval per frequency unit of a row that is
// not right-censored, drawn with probability p_j / S over the row's range
// (the first j whose running sum from lo exceeds S U_u); a right-censored
// unit leaves the risk set at its first interval.
void map_impute_event_intervals(void* block, double* const* rows) {
  RowView r;
  if (!read_row(rows, &r)) return;
  const int32_t lo = r.lo, hi = r.hi;
  TaskHeader* b = block_header(block);
  double* d = b->vec1;
  double* c = b->vec2;
  const int64_t start = static_cast<int64_t>(rows[1][2]);
  const int64_t end = static_cast<int64_t>(rows[1][1]);
  if (static_cast<int32_t>(rows[1][4]) == CENSOR_RIGHT) {
    c[lo] += static_cast<double>(end - start);
    return;
  }
  // Each unit's interval in O(log m) from the sum tree of p.
  for (int64_t u = start; u < end; ++u) {
    const int32_t j = range_tree_draw(b->prob_tree, b->m, lo, hi, b->uniforms[u]);
    if (j >= 0) d[j] += 1;
  }
}

// Expected-counts pass: the addition tree of w / S over each row's range.
void map_expected_counts(void* block, double* const* rows) {
  RowView r;
  if (!read_row(rows, &r)) return;
  const double f = r.w;
  const int32_t lo = r.lo, hi = r.hi;
  TaskHeader* b = block_header(block);
  const double S = range_tree_sum(b->prob_tree, b->m, lo, hi);
  if (!(S > 0)) return;  // rows without mass are skipped here
  range_tree_add(b->vec1, b->m, lo, hi, f / S);
}

void reduce_impute_counts(void* master, const void* other) {
  TaskHeader* a = block_header(master);
  const TaskHeader* b = block_header(other);
  for (int64_t k = 0; k < a->vec_doubles; ++k) a->vec1[k] += b->vec1[k];
}

}  // namespace

int impute_standard_errors(NpmleWorkArea* w, SampleContext* ctx, SampleEstimate* est) {
  const int32_t m = est->m;
  const int64_t N = w->total_frequency;
  if (m == 0 || N == 0) return -1;
  const int32_t c = w->settings->imputations;
  if (c < 0) {
    npmle_log_message(w, SEV_NOTE, MSG_NPMLE_NEGATIVE_IMPUTATIONS);
    return 1;
  }
  if (est->prob == nullptr) return 1;
  // 1. A fresh random stream for this sample.
  npmle_free(w, w->rng_impute);
  w->rng_impute = static_cast<RngState*>(npmle_alloc(w, sizeof(RngState)));
  auto dbl = [&](int64_t k) { return static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(k))); };
  double* U = dbl(N);
  double* sum = dbl(m);
  double* sumsq = dbl(m);
  double* tree = dbl(2 * static_cast<int64_t>(m));
  double* V = dbl(m);
  auto cleanup = [&] {
    for (double* d : {U, sum, sumsq, tree}) npmle_free(w, d);
  };
  if (w->rng_impute == nullptr || !U || !sum || !sumsq || !tree || !V) {
    cleanup();
    npmle_free(w, V);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  rng_state_init(w->rng_impute, w->settings->seed);
  range_tree_build(est->prob, m, tree);
  w->header.m = m;
  w->header.dim = m - 1;
  w->header.prob = est->prob;
  w->header.prob_tree = tree;
  w->header.uniforms = U;
  // 2. The imputations.
  for (int32_t r = 0; r < c; ++r) {
    // An unusable seed leaves the buffer as it stands (all draws act as 0
    // on the first imputation).
    rng_uniforms(w->rng_impute, N, U);
    if (run_row_pass(w, ctx, 2 * static_cast<int64_t>(m), task_block_init_pair, map_impute_event_intervals,
                     reduce_impute_counts) != 0) {
      cleanup();
      npmle_free(w, V);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return 1;
    }
    const TaskHeader* res = block_header(w->task.result);
    const double* d = res->vec1;
    const double* cens = res->vec1 + m;
    // Product-limit estimate of the imputed data.
    double R = static_cast<double>(N), s = 1;
    for (int32_t j = 0; j < m; ++j) {
      R -= cens[j];
      s = R > 0 ? s * (1 - d[j] / R) : 0;
      sum[j] += s;
      sumsq[j] += s * s;
      R -= d[j];
    }
    release_row_pass(w);
  }
  // 3. Between-imputation variance.
  for (int32_t j = 0; j < m; ++j) {
    if (c == 0) {
      V[j] = 0;
      continue;
    }
    const double ss = sumsq[j] - sum[j] * sum[j] / c;
    V[j] = c >= 2 ? ss / (c - 1) : ss / c;
  }
  // 4. Greenwood-type term from the expected counts.
  if (run_row_pass(w, ctx, 2 * static_cast<int64_t>(m), task_block_init, map_expected_counts,
                   reduce_impute_counts) != 0) {
    cleanup();
    npmle_free(w, V);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  {
    double* acc = block_header(w->task.result)->vec1;
    range_tree_push_down(acc, m);
    double R = static_cast<double>(N), o = 1, g = 0;
    for (int32_t j = 0; j + 1 < m; ++j) {
      const double dj = est->prob[j] * acc[m + j];
      const double a = R;  // the censoring vector of this pass is 0
      if (a > 0) {
        R = a - dj;
        if (R > 0) {
          g += dj / (a * R);
          o = o * R / a;
          V[j] += o * o * g;
        } else {
          o = 0;  // the risk set is used up: the estimate is 0 from here on
        }
      } else {
        R = a - dj;
        V[j] = 0;
      }
    }
    release_row_pass(w);
  }
  // 5. Store.
  npmle_free(w, est->imp_var);
  est->imp_var = V;
  cleanup();
  return 0;
}
