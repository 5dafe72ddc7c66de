// Plain-array passes of the bootstrap refit (see bootstrap_passes.h): the
// row-task passes' arithmetic in the row-task passes' order.
#include "estimation/bootstrap_passes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "estimation/npmle_internal.h"
#include "estimation/range_tree.h"
#include "hostif/missing_value.h"

namespace {

// The row store's automatic partition: blocks of at least kMinBlockRows
// rows and at least one row for every kRowsPerDouble doubles of the
// accumulator, at most kMaxBlocks blocks and kMaxAccumulatorBytes of
// accumulators in all. A test holds these passes to the row store's.
constexpr int64_t kMinBlockRows = 512;
constexpr int64_t kRowsPerDouble = 4;
constexpr int64_t kMaxBlocks = int64_t{1} << kBootPassLevels;
constexpr int64_t kMaxAccumulatorBytes = int64_t{64} << 20;

// One pass: the blocks' accumulators, each `vd` doubles with its
// log-likelihood, merged up the fixed tree. Every usable row has its mass S
// from the sum tree of p (a row with S <= 0 makes the pass missing), adds
// w log S to the log-likelihood and what `map` adds to the vector.
template <class Map>
class Pass {
 public:
  Pass(const BootRows& rows, const double* tree, int32_t m, int64_t vd, double* acc, Map map)
      : rows_(rows), tree_(tree), m_(m), vd_(vd), acc_(acc), map_(map) {
    per_ = bootstrap_block_rows(rows.n, vd);
    blocks_ = rows.n <= per_ ? 1 : (rows.n + per_ - 1) / per_;
    while ((int64_t{1} << levels_) < blocks_) ++levels_;
  }
  // l(p), or missing; the merged vector in acc[0 .. vd).
  double run() {
    if (!node(0, levels_, 0)) return npmle_missing();
    return ll_[0];
  }

 private:
  // Fills slot s with the merged blocks b .. b + 2^level - 1 (those that
  // exist). false when a row met S <= 0: the whole pass is missing.
  bool node(int64_t b, int level, int s) {
    double* v = acc_ + s * vd_;
    if (level == 0) {
      std::memset(v, 0, sizeof(double) * static_cast<size_t>(vd_));
      ll_[s] = 0;
      const int64_t end = std::min(rows_.n, (b + 1) * per_);
      for (int64_t c = b * per_; c < end; c += kChunk) {
        const int64_t n = std::min(kChunk, end - c);
        // The rows' masses and their logs first: they read only the tree of
        // p, so the rows' walks and logs overlap; the additions then follow
        // in row order.
        double S[kChunk], L[kChunk];
        for (int64_t k = 0; k < n; ++k) {
          const int64_t i = c + k;
          if (!usable(i)) continue;
          S[k] = range_tree_sum(tree_, m_, rows_.lo[i], rows_.hi[i]);
          if (!(S[k] > 0)) return false;
        }
        for (int64_t k = 0; k < n; ++k) L[k] = usable(c + k) ? std::log(S[k]) : 0.0;
        for (int64_t k = 0; k < n; ++k) {
          const int64_t i = c + k;
          if (!usable(i) || is_host_missing(ll_[s])) continue;
          const double w = rows_.w[i];
          map_(v, rows_.lo[i], rows_.hi[i], w, S[k]);
          ll_[s] += w * L[k];
        }
      }
      return true;
    }
    if (!node(b, level - 1, s)) return false;
    const int64_t half = int64_t{1} << (level - 1);
    if (b + half >= blocks_) return true;  // no right partner at this level
    if (!node(b + half, level - 1, s + 1)) return false;
    // The merge: a missing operand makes the result missing.
    if (is_host_missing(ll_[s])) return true;
    if (is_host_missing(ll_[s + 1])) {
      ll_[s] = npmle_missing();
      v[0] = npmle_missing();
      return true;
    }
    const double* o = acc_ + (s + 1) * vd_;
    for (int64_t k = 0; k < vd_; ++k) v[k] += o[k];
    ll_[s] += ll_[s + 1];
    return true;
  }

  static constexpr int64_t kChunk = 64;
  bool usable(int64_t i) const { return rows_.w[i] >= 1 && rows_.hi[i] >= rows_.lo[i]; }

  const BootRows& rows_;
  const double* tree_;
  int32_t m_;
  int64_t vd_;
  double* acc_;
  Map map_;
  int64_t per_ = 1, blocks_ = 1;
  int levels_ = 0;
  double ll_[kBootPassSlots] = {};
};

template <class Map>
double run_pass(const BootRows& rows, const double* tree, int32_t m, int64_t vd, double* acc, Map map) {
  return Pass<Map>(rows, tree, m, vd, acc, map).run();
}

}  // namespace

int64_t bootstrap_block_rows(int64_t rows, int64_t vector_doubles) {
  const size_t block_bytes = sizeof(TaskHeader) + static_cast<size_t>(vector_doubles) * sizeof(double);
  const int64_t doubles = static_cast<int64_t>(block_bytes / sizeof(double));
  int64_t per = std::max(kMinBlockRows, doubles / kRowsPerDouble);
  const int64_t max_blocks =
      std::clamp<int64_t>(kMaxAccumulatorBytes / static_cast<int64_t>(std::max<size_t>(block_bytes, 1)), 1, kMaxBlocks);
  per = std::max(per, (rows + max_blocks - 1) / max_blocks);
  return std::max<int64_t>(per, 1);
}

double bootstrap_em_pass(const BootRows& rows, const double* tree, int32_t m, double* acc) {
  return run_pass(rows, tree, m, 2 * static_cast<int64_t>(m), acc,
                  [m](double* v, int32_t lo, int32_t hi, double w, double S) { range_tree_add(v, m, lo, hi, w / S); });
}

double bootstrap_icm_pass(const BootRows& rows, const double* tree, int32_t m, double* acc) {
  return run_pass(rows, tree, m, 2 * (static_cast<int64_t>(m) - 1), acc,
                  [m](double* v, int32_t lo, int32_t hi, double w, double S) {
                    // dS/dF_k is -1 at k = lo-1 and +1 at k = hi (F_{m-1} = 1 is fixed).
                    const int32_t last = m - 2;
                    double* g = v;
                    double* h = v + (m - 1);
                    const double ws = w / S, ws2 = w / (S * S);
                    if (lo - 1 >= 0 && lo - 1 <= last) {
                      g[lo - 1] -= ws;
                      h[lo - 1] -= ws2;
                    }
                    if (hi <= last) {
                      g[hi] += ws;
                      h[hi] -= ws2;
                    }
                  });
}
