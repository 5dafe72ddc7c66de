// Score vector and covariance of the generalized log-rank test of one
// stratum (Sun 1996; Zhao and Sun 2004, "Generalized log-rank test for
// mixed interval-censored failure time data", Statistics in Medicine 23).
//
// Under the pooled NPMLE p_j of the stratum, every row of frequency w and
// range lo..hi (S = sum p_lo..p_hi) is expected to fail in interval j with
// probability p_j / S. With the expected counts d_j (all columns) and d_gj
// (column g) and the numbers at risk Y_j = T - sum_{k<j} d_k, Y_gj = n_g -
// sum_{k<j} d_gk, column g's score is
//     U_g = sum_j w_j (d_gj - Y_gj d_j / Y_j).
// Its covariance is estimated from D imputations: every unit is given one
// interval drawn from p_j / S over its range, the imputed scores V_g are
// formed as above, and
//     V_gh = H_gh / D - (sum V_g V_h - sum V_g sum V_h / D) / (D - 1)
// where H is the hypergeometric (log-rank) variance of the imputed data,
// averaged, minus the between-imputation covariance of the scores.
#include <algorithm>
#include <cstring>
#include <new>

#include "estimation/homogeneity/homogeneity.h"
#include "estimation/npmle_passes.h"
#include "estimation/range_tree.h"
#include "estimation/replicate_batches.h"
#include "estimation/replicate_draws.h"
#include "estimation/row_pass.h"
#include "support/portable/packed_index.h"

namespace {

// The compared column of a sample row, or -1 when it names none of the G.
inline int32_t row_column(const double* sample_row, int32_t G) {
  const double c = sample_row[SAMPLE_COLUMN];
  return (c >= 0 && c < G) ? static_cast<int32_t>(c) : -1;
}

// Expected-counts pass: the addition trees of w / S over each row's range,
// one for all columns and one per column (2m doubles each); d_j is then
// p_j times the tree's leaf total.
void map_expected_counts_by_group(void* block, double* const* rows) {
  RowView r;
  if (!read_row(rows, &r)) return;
  const double f = r.w;
  const int32_t lo = r.lo, hi = r.hi;
  TaskHeader* b = block_header(block);
  const int32_t m = b->m;
  const int32_t g = row_column(rows[PASS_SAMPLES], b->dim);
  if (g < 0) return;
  const double S = range_tree_sum(b->prob_tree, m, lo, hi);
  if (!(S > 0)) return;
  range_tree_add(b->vec1, m, lo, hi, f / S);
  range_tree_add(b->vec1 + 2 * static_cast<int64_t>(m) * (1 + g), m, lo, hi, f / S);
}

// The imputation draws run as items on the row store's threads, one per
// draw or, for a few draws, one per piece of one (see replicate_pieces and
// replicate_batches.h), each from the stream's state at its first unit, so
// every unit takes the uniform of the serial loop; a piece's counts go to
// its own row of the batch, and the caller adds a draw's pieces (integers:
// exact) and forms the scores and sums in draw order.

struct TestDrawJob {
  PieceRows rows;
  const double* prob;  // p
  int32_t G;
  bool draws;   // false: every uniform stays 0
  double* out;  // per piece: d (m, added by the caller), then d_g (G x m)
};

// Every frequency unit (right-censored ones included) falls in the first
// interval of its range whose running sum from lo exceeds S U_u, adding 1 to
// its column's count (the total count is their sum).
void test_draw_piece(const TestDrawJob* J, const RngState* states, int32_t pieces, bool usable, int64_t item,
                     int32_t group) {
  const int32_t m = J->rows.m;
  const int64_t width = static_cast<int64_t>(m) * (1 + J->G);
  for (int32_t g = 0; g < group; ++g) std::fill_n(J->out + (item + g * pieces) * width, width, 0.0);
  draw_piece(
      J->rows, states, pieces, usable && J->draws, item, group,
      [J](const double* sample_row) { return row_column(sample_row, J->G); },
      [J, item, pieces, width, m](int32_t g, int32_t column) {
        return J->out + (item + g * pieces) * width + static_cast<int64_t>(m) * (1 + column);
      },
      [J](double* dg, int32_t lo, int32_t hi, int32_t j) {
        if (j < 0) {
          // Rounding kept every running sum at the target: the last interval
          // of the range with mass.
          for (j = hi; j > lo && !(J->prob[j] > 0); --j) {
          }
        }
        dg[j] += 1;
      });
}

void reduce_add_vectors(void* master, const void* other) {
  TaskHeader* a = block_header(master);
  const TaskHeader* b = block_header(other);
  for (int64_t k = 0; k < a->vec_doubles; ++k) a->vec1[k] += b->vec1[k];
}

// Counts of one stratum: d (m) and d_g (G x m), with the numbers at risk.
struct Counts {
  int32_t m, G;
  double T;           // total frequency
  const double* n_g;  // frequency per column
  const double* d;    // d_j
  const double* dg;   // d_gj at dg[g * m + j]
  double* Y;          // Y_j (filled)
  double* Yg;         // Y_gj (filled)
};

void fill_at_risk(Counts& c) {
  double cum = 0;
  for (int32_t j = 0; j < c.m; ++j) {
    c.Y[j] = c.T - cum;
    cum += c.d[j];
  }
  for (int32_t g = 0; g < c.G; ++g) {
    cum = 0;
    const double* dgg = c.dg + static_cast<int64_t>(g) * c.m;
    double* Ygg = c.Yg + static_cast<int64_t>(g) * c.m;
    for (int32_t j = 0; j < c.m; ++j) {
      Ygg[j] = c.n_g[g] - cum;
      cum += dgg[j];
    }
  }
}

// U_g = sum_j w_j (d_gj - Y_gj d_j / Y_j); an interval with nobody at risk
// adds nothing.
void weighted_scores(const Counts& c, const double* w, double* U) {
  for (int32_t g = 0; g < c.G; ++g) {
    const double* dgg = c.dg + static_cast<int64_t>(g) * c.m;
    const double* Ygg = c.Yg + static_cast<int64_t>(g) * c.m;
    double u = 0;
    for (int32_t j = 0; j < c.m; ++j)
      if (c.Y[j] > 0) u += w[j] * (dgg[j] - Ygg[j] * c.d[j] / c.Y[j]);
    U[g] = u;
  }
}

// H_gh += sum_{j<m-1} w_j^2 Y_gj d_j (Y_j - d_j) c_gh,j / (Y_j^2 (Y_j - 1)),
// c_gh,j = Y_j - Y_hj for g = h, else -Y_hj (packed lower triangle).
void add_hypergeometric(const Counts& c, const double* w, double* H) {
  for (int32_t j = 0; j + 1 < c.m; ++j) {
    const double Y = c.Y[j];
    if (!(Y > 1)) continue;  // Y_j - 1 = 0 only where nobody else is at risk
    const double f = w[j] * w[j] * c.d[j] * (Y - c.d[j]) / (Y * Y * (Y - 1));
    if (f == 0) continue;
    for (int32_t g = 0; g < c.G; ++g) {
      const double Ygj = c.Yg[static_cast<int64_t>(g) * c.m + j];
      for (int32_t h = 0; h <= g; ++h) {
        const double Yhj = c.Yg[static_cast<int64_t>(h) * c.m + j];
        const double cgh = g == h ? Y - Yhj : -Yhj;
        H[packed_index(static_cast<size_t>(g), static_cast<size_t>(h))] += f * Ygj * cgh;
      }
    }
  }
}

// The frequency of each of the G columns into n_g -> their total.
double column_frequencies(VqRowStore* rs, RowTable* sample_rows, int32_t G, double* n_g) {
  double T = 0;
  const int64_t rows = rs->row_count(sample_rows);
  for (int64_t i = 0; i < rows; ++i) {
    const double* r = rs->row_at(sample_rows, i);
    const int32_t g = row_column(r, G);
    const double f = r[SAMPLE_FREQUENCY];
    if (!(f >= 1) || g < 0) continue;
    n_g[g] += f;
    T += f;
  }
  return T;
}

}  // namespace

int compute_test_scores(NpmleWorkArea* w, SampleContext* ctx, const SampleEstimate* est, StratumTestPart* part,
                        const NpmleSettings* st) {
  VqRowStore* rs = w->rowstore;
  const int32_t G = st->compared_count;
  const int32_t m = est != nullptr ? est->m : 0;
  if (ctx == nullptr || ctx->sample_rows == nullptr || rs->row_count(ctx->sample_rows) == 0 || G <= 0 || m <= 0 ||
      est->prob == nullptr || est->surv == nullptr)
    return 1;
  const size_t tri = static_cast<size_t>(G) * static_cast<size_t>(G + 1) / 2;
  // Frequencies per column and in all.
  PoolBlock<double> n_g_block(w, static_cast<size_t>(G));
  double* n_g = n_g_block.get();
  if (n_g == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  const double T = column_frequencies(rs, ctx->sample_rows, G, n_g);
  const int64_t rows = rs->row_count(ctx->sample_rows);
  const int32_t D = st->test_draws;
  if (T == 0 || D < 1) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_BAD_DATA);
    return 1;
  }
  const int64_t units = static_cast<int64_t>(T);
  // The generator: the instance's stream goes on, or starts from `seed`.
  if (w->rng_impute == nullptr) {
    w->rng_impute = static_cast<RngState*>(npmle_alloc(w, sizeof(RngState)));
    if (w->rng_impute != nullptr) rng_state_init(w->rng_impute, st->seed);
  }
  const int64_t Gm = static_cast<int64_t>(G) * m;
  const auto um = static_cast<size_t>(m), uG = static_cast<size_t>(G), uGm = static_cast<size_t>(Gm);
  PoolBlock<double> weights_block(w, um), tree_block(w, 2 * um), d_block(w, um), dg_block(w, uGm), Y_block(w, um),
      Yg_block(w, uGm), V_block(w, uG), sumV_block(w, uG), sumVV_block(w, tri), H_block(w, tri);
  // A batch holds at most n + kPiecesPerBatch pieces.
  const int64_t batch_pieces = std::min(kReplicateBatch, std::max(D, 1)) + kPiecesPerBatch;
  PoolBlock<double> batch_block(w, static_cast<size_t>(batch_pieces * (Gm + m)));
  PoolBlock<double> scores_block(w, uG + tri);  // the scores, then their covariance: handed to the part
  PoolBlock<RngState> states_block(w, static_cast<size_t>(replicate_batch_states(D)));
  double* weights = weights_block.get();
  double* tree = tree_block.get();
  double* d = d_block.get();
  double* dg = dg_block.get();
  double* Y = Y_block.get();
  double* Yg = Yg_block.get();
  double* V = V_block.get();
  double* sumV = sumV_block.get();
  double* sumVV = sumVV_block.get();
  double* H = H_block.get();
  double* batch = batch_block.get();
  double* block = scores_block.get();
  RngState* states = states_block.get();
  // The shared header must not be left showing the sum tree given back on
  // the way out (declared after the tree: it runs before the tree goes).
  struct TreeView {
    NpmleWorkArea* w;
    const double* tree;
    ~TreeView() {
      if (w->header.prob_tree == tree) w->header.prob_tree = nullptr;
    }
  } tree_view{w, tree};
  bool ok = w->rng_impute != nullptr && block != nullptr && states != nullptr;
  for (const double* p : {weights, tree, d, dg, Y, Yg, V, sumV, sumVV, H, batch}) ok = ok && p != nullptr;
  if (!ok) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  test_interval_weights(st->weight_type, st->fh_p, st->fh_q, est->surv, m, weights);
  range_tree_build(est->prob, m, tree);
  w->header.m = m;
  w->header.dim = G;
  w->header.tree_leaves = m;
  w->header.prob = est->prob;
  w->header.prob_tree = tree;
  Counts c{m, G, T, n_g, d, dg, Y, Yg};
  // Expected counts under the pooled estimate.
  if (run_row_pass(w, ctx, 2 * (Gm + m), task_block_init, map_expected_counts_by_group, reduce_add_vectors) != 0) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  {
    double* acc = block_header(w->task.result)->vec1;
    for (int32_t v = 0; v <= G; ++v) {
      double* t = acc + 2 * static_cast<int64_t>(m) * v;
      range_tree_push_down(t, m);
      double* out = v == 0 ? d : dg + static_cast<int64_t>(v - 1) * m;
      for (int32_t j = 0; j < m; ++j) out[j] = est->prob[j] * t[m + j];
    }
    release_row_pass(w);
  }
  // The scores.
  fill_at_risk(c);
  weighted_scores(c, weights, block);
  // Imputation draws for the covariance.
  // The compact rows and the range records pay for their memory with many
  // draws only.
  // Without their memory the draws read the row tables: the same draws.
  RangeDraws ranges(tree, m);
  HugeArray<DrawRow> draw_rows;
  auto tag_of = [G](const double* sample_row) { return row_column(sample_row, G); };
  const bool cached = D >= kCachedRangeImputations && cache_draw_rows(rs, *ctx, rows, &ranges, tag_of, &draw_rows);
  // Without draws the uniforms stay 0: every unit takes the first interval
  // of its range with mass. An unusable seed leaves them as they are (0).
  const int64_t width = static_cast<int64_t>(m) * (1 + G);
  TestDrawJob job{{rs, *ctx, rows, cached ? draw_rows.get() : nullptr, &ranges, tree, m, units},
                  est->prob,
                  G,
                  !st->test_no_draws,
                  batch};
  auto piece = [&job](const RngState* states_, int32_t pieces, bool usable, int64_t item, int32_t group) {
    test_draw_piece(&job, states_, pieces, usable, item, group);
  };
  auto fold = [&](int32_t n, int32_t pieces) {
    for (int32_t k = 0; k < n; ++k) {
      double* counts = batch + static_cast<int64_t>(k) * pieces * width;
      for (int32_t q = 1; q < pieces; ++q)
        for (int64_t e = 0; e < width; ++e) counts[e] += counts[q * width + e];
      // Counts are integers: the total is exact in any order.
      std::fill_n(d, m, 0.0);
      for (int32_t g = 0; g < G; ++g)
        for (int32_t j = 0; j < m; ++j) d[j] += counts[m + static_cast<int64_t>(g) * m + j];
      std::memcpy(dg, counts + m, sizeof(double) * static_cast<size_t>(Gm));
      fill_at_risk(c);
      weighted_scores(c, weights, V);
      for (int32_t g = 0; g < G; ++g) {
        sumV[g] += V[g];
        for (int32_t h = 0; h <= g; ++h)
          sumVV[packed_index(static_cast<size_t>(g), static_cast<size_t>(h))] += V[g] * V[h];
      }
      add_hypergeometric(c, weights, H);
    }
  };
  run_replicate_batches(rs, w->rng_impute, D, units, !st->test_no_draws, states, piece, fold);
  // Within-imputation variance less the between-imputation covariance.
  double* cov = block + G;
  const double between_div = D < 2 ? D : D - 1.0;
  for (int32_t g = 0; g < G; ++g)
    for (int32_t h = 0; h <= g; ++h) {
      const size_t e = packed_index(static_cast<size_t>(g), static_cast<size_t>(h));
      cov[e] = H[e] / D - (sumVV[e] - sumV[g] * sumV[h] / D) / between_div;
    }
  npmle_free(w, part->scores);
  part->scores = scores_block.release();
  part->covariance = cov;
  return 0;
}
