// Imputation standard errors of S_j (Pan, 2000, "A multiple imputation
// approach to Cox regression with interval-censored data", adapted to the
// survival function): the between-imputation variance of product-limit
// estimates from data whose censored events are drawn from the NPMLE, plus a
// Greenwood-type variance of the product-limit estimate built from the
// NPMLE's expected event counts. The random stream restarts from `seed` for
// every sample.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#include "estimation/npmle_passes.h"
#include "estimation/range_tree.h"
#include "estimation/replicate_batches.h"
#include "estimation/replicate_draws.h"
#include "estimation/row_fill.h"
#include "estimation/row_pass.h"

namespace {

// The imputations run as items on the row store's threads, one per
// imputation or, for a few imputations, one per piece of one (see
// replicate_pieces and replicate_batches.h): every unit draws the very
// uniform it drew when they came one after another; a piece's event counts
// go to its own row of the batch, and the caller adds an imputation's
// pieces (integers: exact), forms its product-limit estimate and adds it in
// imputation order. The results are thus those of a serial loop whatever
// the number of threads.

struct ImputeJob {
  PieceRows rows;
  double* out;  // the event counts of each piece (m each)
};

// Right-censored units draw nothing (tag -1); the others count into the
// imputation's events (tag 0).
int32_t impute_tag(const double* sample_row) {
  return static_cast<int32_t>(sample_row[SAMPLE_CODE]) == CENSOR_RIGHT ? -1 : 0;
}

// One event interval per frequency unit of a row that is not
// right-censored, drawn with probability p_j / S over the row's range (the
// first j whose running sum from lo exceeds S U_u), for the units of piece
// `item` of the batch from its stream state; right-censored units are
// counted apart. An unusable stream leaves every uniform 0.
void impute_piece(const ImputeJob* J, const RngState* states, int32_t pieces, bool usable, int64_t item,
                  int32_t group) {
  const int64_t m = J->rows.m;
  for (int32_t g = 0; g < group; ++g) std::fill_n(J->out + (item + g * pieces) * m, m, 0.0);
  draw_piece(
      J->rows, states, pieces, usable, item, group, impute_tag,
      [J, item, pieces, m](int32_t g, int32_t) { return J->out + (item + g * pieces) * m; },
      [](double* into, int32_t, int32_t, int32_t j) {
        if (j >= 0) into[j] += 1;
      });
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

// Rows per part, and the most parts, when the right-censored units of a
// large sample are counted side by side.
constexpr int64_t kCensoredPartRows = 4096;
constexpr int64_t kMaxCensoredParts = 32;

// The right-censored units of rows first .. end-1 (they leave the risk set
// at their range's first interval), added into `into` by interval: a part
// of a large sample (impute_standard_errors counts a small one in place).
void count_censored_rows(VqRowStore* rs, RowTable* index, RowTable* samples, int64_t first, int64_t end, double* into) {
  for (int64_t i = first; i < end; ++i) {
    double* row[2] = {rs->row_at(index, i), rs->row_at(samples, i)};
    RowView v;
    if (read_row(row, &v) && impute_tag(row[PASS_SAMPLES]) < 0) {
      const double* sample_row = row[PASS_SAMPLES];
      into[v.lo] += sample_row[SAMPLE_UNIT_END] - sample_row[SAMPLE_UNIT_START];
    }
  }
}

// The right-censored units of a large sample into `censored` (zero), in
// parts of rows side by side, each into its own counts, added afterwards:
// unit counts are integers, so the sums are those of one pass whatever the
// order. False (nothing done) for a small sample, a store of one thread
// (parts would only add their counts' memory and sums) or no memory for the
// parts' counts: the caller counts in one pass.
bool count_censored_side_by_side(NpmleWorkArea* w, const SampleContext& ctx, int64_t rows, int32_t m,
                                 double* censored) {
  VqRowStore* rs = w->rowstore;
  int32_t asked = 1, started = 1;
  const bool threads = rs->size >= offsetof(VqRowStore, thread_counts) + sizeof(rs->thread_counts) &&
                       rs->thread_counts != nullptr && rs->thread_counts(rs, &asked, &started) == ROWSTORE_OK &&
                       asked > 1 && started > 1;
  // A part's counts take m doubles, zeroed and then added on this thread:
  // with many intervals against the rows (every row its own interval) they
  // would cost more than the one pass, so the parts stay a small share of
  // the rows' work.
  const int64_t parts = std::min<int64_t>(std::clamp<int64_t>(rows / kCensoredPartRows, 1, kMaxCensoredParts),
                                          rows / (4 * static_cast<int64_t>(std::max(m, 1))));
  if (!threads || parts < 2 || rows < kMinParallelRows) return false;
  const size_t M = static_cast<size_t>(m);
  auto* part = static_cast<double*>(npmle_alloc(w, sizeof(double) * M * static_cast<size_t>(parts)));
  if (part == nullptr) return false;
  for_items(rs, parts, rows, [&](int64_t q) {
    count_censored_rows(rs, ctx.index_table, ctx.sample_rows, rows * q / parts, rows * (q + 1) / parts, part + q * m);
  });
  for (int64_t q = 0; q < parts; ++q)
    for (size_t j = 0; j < M; ++j) censored[j] += part[static_cast<size_t>(q) * M + j];
  npmle_free(w, part);
  return true;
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
  // A fresh random stream for this sample.
  npmle_free(w, w->rng_impute);
  w->rng_impute = static_cast<RngState*>(npmle_alloc(w, sizeof(RngState)));
  auto dbl = [&](int64_t k) { return static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(k))); };
  double* sum = dbl(m);
  double* sumsq = dbl(m);
  double* tree = dbl(2 * static_cast<int64_t>(m));
  double* V = dbl(m);
  double* censored = dbl(m);
  // A batch holds at most n + kPiecesPerBatch pieces.
  const int64_t batch_pieces = std::min(kReplicateBatch, std::max(c, 1)) + kPiecesPerBatch;
  double* batch = dbl(batch_pieces * m);
  auto* states =
      static_cast<RngState*>(npmle_alloc(w, sizeof(RngState) * static_cast<size_t>(replicate_batch_states(c))));
  auto cleanup = [&] {
    // The shared header must not be left showing the sum tree freed here.
    if (w->header.prob_tree == tree) w->header.prob_tree = nullptr;
    for (double* d : {sum, sumsq, tree, censored, batch}) npmle_free(w, d);
    npmle_free(w, states);
  };
  if (w->rng_impute == nullptr || !sum || !sumsq || !tree || !V || !censored || !batch || !states) {
    cleanup();
    npmle_free(w, V);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  rng_state_init(w->rng_impute, w->settings->seed);
  range_tree_build(est->prob, m, tree);
  // The imputations: the rows that draw, the right-censored units per
  // interval, the stream's state at the start of each imputation.
  VqRowStore* rs = w->rowstore;
  const int64_t rows = rs->row_count(ctx->sample_rows);
  RangeDraws ranges(tree, m);
  // The compact rows and the range records pay for their memory with many
  // imputations only.
  // Without their memory (20 bytes a row beside the pool) the draws read the
  // row tables and walk the tree: the same draws, slower.
  HugeArray<DrawRow> draw_rows;
  const bool cached = c >= kCachedRangeImputations && cache_draw_rows(rs, *ctx, rows, &ranges, impute_tag, &draw_rows);
  if (cached) {
    // Right-censored units leave the risk set at their range's first
    // interval.
    for (int64_t i = 0; i < rows; ++i) {
      const DrawRow& r = draw_rows[i];
      if (r.tag < 0 && r.lo <= r.hi) censored[r.lo] += static_cast<double>(r.units);
    }
  } else if (!count_censored_side_by_side(w, *ctx, rows, m, censored)) {
    // One pass here, as count_censored_rows counts a part: in this frame the
    // loop took half the time it took as a call (0.15 against 0.3 ms for
    // 10^4 rows).
    for (int64_t i = 0; i < rows; ++i) {
      double* row[2] = {rs->row_at(ctx->index_table, i), rs->row_at(ctx->sample_rows, i)};
      RowView v;
      if (read_row(row, &v) && impute_tag(row[PASS_SAMPLES]) < 0) {
        const double* sample_row = row[PASS_SAMPLES];
        censored[v.lo] += sample_row[SAMPLE_UNIT_END] - sample_row[SAMPLE_UNIT_START];
      }
    }
  }
  ImputeJob job{{rs, *ctx, rows, cached ? draw_rows.get() : nullptr, &ranges, tree, m, N}, batch};
  auto piece = [&job](const RngState* st, int32_t pieces, bool usable, int64_t item, int32_t group) {
    impute_piece(&job, st, pieces, usable, item, group);
  };
  auto fold = [&](int32_t n, int32_t pieces) {
    for (int32_t k = 0; k < n; ++k) {
      double* d = batch + static_cast<int64_t>(k) * pieces * m;
      for (int32_t q = 1; q < pieces; ++q)
        for (int32_t j = 0; j < m; ++j) d[j] += d[static_cast<int64_t>(q) * m + j];
      // The product-limit estimate of the imputed data (a right-censored
      // unit leaves the risk set at its first interval).
      double R = static_cast<double>(N), s = 1;
      for (int32_t j = 0; j < m; ++j) {
        R -= censored[j];
        s = R > 0 ? s * (1 - d[j] / R) : 0;
        sum[j] += s;
        sumsq[j] += s * s;
        R -= d[j];
      }
    }
  };
  run_replicate_batches(rs, w->rng_impute, c, N, true, states, piece, fold);
  w->header.m = m;
  w->header.dim = m - 1;
  w->header.prob = est->prob;
  w->header.prob_tree = tree;
  // Between-imputation variance.
  for (int32_t j = 0; j < m; ++j) {
    if (c == 0) {
      V[j] = 0;
      continue;
    }
    const double ss = sumsq[j] - sum[j] * sum[j] / c;
    V[j] = c >= 2 ? ss / (c - 1) : ss / c;
  }
  // Greenwood-type term from the expected counts d_j = p_j sum w / S over
  // the rows covering j: the estimator's events (its last pass on p) where
  // they were kept for every j < m - 1, else a row pass of their own.
  const double* d = est->events;
  for (int32_t j = 0; d != nullptr && j + 1 < m; ++j)
    if (est->at_risk[j] == 0) d = nullptr;  // not kept past a risk set that ran out, or no pass
  double* acc = nullptr;
  if (d == nullptr) {
    if (run_row_pass(w, ctx, 2 * static_cast<int64_t>(m), task_block_init, map_expected_counts, reduce_impute_counts) !=
        0) {
      cleanup();
      npmle_free(w, V);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return 1;
    }
    acc = block_header(w->task.result)->vec1;
    range_tree_push_down(acc, m);
  }
  double R = static_cast<double>(N), o = 1, g = 0;
  for (int32_t j = 0; j + 1 < m; ++j) {
    const double dj = d != nullptr ? d[j] : est->prob[j] * acc[m + j];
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
  if (acc != nullptr) release_row_pass(w);
  // The estimate keeps the new variances.
  npmle_free(w, est->imp_var);
  est->imp_var = V;
  cleanup();
  return 0;
}
