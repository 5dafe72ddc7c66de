// What an imputation running on its own thread needs to draw exactly what a
// serial loop over the imputations draws: the uniforms of its frequency
// units regenerated from the stream's state at its start, and the draw of
// an event interval from a row's range.
#pragma once
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "estimation/range_tree.h"
#include "estimation/rng.h"
#include "estimation/row_columns.h"
#include "hostif/ext/vqrowstore.h"

// The uniforms of one imputation, unit by unit in increasing unit order
// (units passed over are skipped in the stream). Units at or above `units`
// (none drawn) and all units of an unusable stream read 0.
class UnitUniforms {
 public:
  // `start` is the stream's state at unit `from`.
  UnitUniforms(const RngState& start, int64_t units, bool usable, int64_t from = 0)
      : state_(start), units_(units), usable_(usable), first_(from), next_(from) {}
  double at(int64_t u) {
    if (u >= next_) {
      if (u >= units_) return 0;
      const int64_t n = std::min(kChunk, units_ - u);
      if (usable_) {
        rng_advance(&state_, u - next_);
        rng_uniforms(&state_, n, buf_);
      }
      first_ = u;
      next_ = u + n;
    }
    return buf_[u - first_];
  }

 private:
  static constexpr int64_t kChunk = 4096;
  RngState state_;
  int64_t units_;
  bool usable_;
  int64_t first_, next_;  // buf_ holds the uniforms of units first_ .. next_-1
  double buf_[kChunk] = {};
};

// range_tree_draw, with a range of one interval taken without the walk (the
// single comparison the walk makes there).
inline int32_t draw_in_range(const double* tree, int32_t m, int32_t lo, int32_t hi, double fraction) {
  if (lo != hi) return range_tree_draw(tree, m, lo, hi, fraction);
  const double total = 0.0 + tree[m + lo];
  return total > total * fraction ? lo : -1;
}

// range_tree_draw for the ranges of a sample's rows under one tree of p,
// which every imputation of the sample shares (worth its memory when many
// imputations follow): each distinct range's nodes, the running sum after
// each and their total are found once, so a draw scans them and descends
// from the node that passes the target, with the very sums and comparisons
// of range_tree_draw. A range of one interval needs no walk at all.
//
// A draw is bound by memory latency and mispredicted branches, so a range
// keeps its total and its nodes side by side in one record, which its
// handle points at (one cache miss, which prefetch() can start rows ahead),
// the scan counts the sums at or below the target without a branch per
// node, and the descent picks each child without a branch.
class RangeDraws {
 public:
  RangeDraws(const double* tree, int32_t m) : tree_(tree), m_(m) {}

  // The handle of range lo..hi for draw() (ranges seen before share theirs).
  // Throws std::bad_alloc when the records outgrow a handle.
  int32_t add(int32_t lo, int32_t hi) {
    if (lo == hi) return -1 - lo;
    const int64_t key = (static_cast<int64_t>(lo) << 32) | static_cast<uint32_t>(hi);
    const auto [it, fresh] = index_.try_emplace(key, static_cast<int32_t>(nodes_.size()));
    if (!fresh) return it->second;
    int64_t left[64], right[64];
    int nl = 0, nr = 0;
    for (int64_t l = lo + static_cast<int64_t>(m_), r = hi + static_cast<int64_t>(m_) + 1; l < r; l >>= 1, r >>= 1) {
      if (l & 1) left[nl++] = l++;
      if (r & 1) right[nr++] = --r;
    }
    while (nr > 0) left[nl++] = right[--nr];
    const size_t head = nodes_.size();
    if (head + static_cast<size_t>(nl) + 1 > static_cast<size_t>(INT32_MAX)) {
      index_.erase(it);
      throw std::bad_alloc();
    }
    double total = 0;
    for (int k = 0; k < nl; ++k) total += tree_[left[k]];
    nodes_.push_back({total, nl});
    double cum = 0;
    bool rising = true;
    for (int k = 0; k < nl; ++k) {
      const double next = cum + tree_[left[k]];
      rising = rising && (k == 0 ? next == next : next >= cum);
      cum = next;
      nodes_.push_back({cum, left[k]});
    }
    if (!rising) nodes_[head].index = -nl;
    return it->second;
  }

  // Starts loading the record of `handle` for a draw soon after.
  void prefetch(int32_t handle) const {
    if (handle >= 0) {
      const Node* range = nodes_.data() + handle;
      __builtin_prefetch(range);
      __builtin_prefetch(range + 4);
    }
  }

  // The interval drawn for `fraction` in the range of `handle`, or -1.
  int32_t draw(int32_t handle, double fraction) const {
    if (handle < 0) return draw_in_range(tree_, m_, -1 - handle, -1 - handle, fraction);
    const Node* range = nodes_.data() + handle;
    const double target = range[0].sum * fraction;
    const Node* after = range + 1;
    int32_t k = 0;
    if (range[0].index > 0) {
      // Rising sums (masses of at least 0): those at or below the target
      // come first; a missing target passes no node.
      const auto nl = static_cast<int32_t>(range[0].index);
      for (int32_t i = 0; i < nl; ++i) k += after[i].sum <= target ? 1 : 0;
      if (k == nl || !(after[k].sum > target)) return -1;
    } else {
      const auto nl = static_cast<int32_t>(-range[0].index);
      while (k < nl && !(after[k].sum > target)) ++k;
      if (k == nl) return -1;
    }
    int64_t node = after[k].index;
    double cum = k > 0 ? after[k - 1].sum : 0.0;  // the running sum before the node
    // Left while the left child passes the target, else right past it: the
    // child and the running sum chosen by masks (the very sums of the walk).
    while (node < m_) {
      const double passed = cum + tree_[2 * node];
      const uint64_t right = passed > target ? 0 : 1;
      const uint64_t mask = 0 - right;
      node = 2 * node + static_cast<int64_t>(right);
      cum = std::bit_cast<double>((std::bit_cast<uint64_t>(passed) & mask) | (std::bit_cast<uint64_t>(cum) & ~mask));
    }
    return static_cast<int32_t>(node - m_);
  }

 private:
  // A range's record: its total and node count (negative when the running
  // sums fall somewhere or are missing: a negative mass, which the scan
  // then walks node by node), then per node the running sum after it and
  // its tree index.
  struct Node {
    double sum;
    int64_t index;
  };
  const double* tree_;
  int32_t m_;
  std::unordered_map<int64_t, int32_t> index_;  // range -> its record in nodes_
  std::vector<Node> nodes_;
};

// How many rows ahead a piece prefetches the range record it will draw from.
inline constexpr int64_t kPrefetchRows = 8;

// Imputations from which the range cache pays for its memory.
inline constexpr int32_t kCachedRangeImputations = 8;

// Imputations of one job of items: their outputs are held until the caller
// has folded them in.
inline constexpr int32_t kReplicateBatch = 64;

// An imputation's units may be cut into pieces, each an item of its own
// starting from the stream's state at its first unit: the counts of the
// pieces are integers, so their sum is the imputation's counts exactly. A
// batch of n imputations has enough pieces to keep the threads busy
// (kPiecesPerBatch in all) when n is small, none under kMinPieceUnits units.
// The cut depends on n and the units only.
inline constexpr int32_t kPiecesPerBatch = 64;
inline constexpr int64_t kMinPieceUnits = 16384;

inline int32_t replicate_pieces(int32_t n, int64_t units) {
  const int64_t want = (kPiecesPerBatch + n - 1) / std::max(n, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(std::min(want, units / kMinPieceUnits), 1, kPiecesPerBatch));
}
inline int64_t piece_begin(int64_t units, int32_t pieces, int32_t q) { return units * q / pieces; }

// Keeps the stream's state at the start of every piece of n imputations of
// `units` units each (n x pieces states), moving the stream on by n x units
// draws (none when !draw); false when the stream is unusable.
inline bool keep_piece_states(RngState* stream, int32_t n, int32_t pieces, int64_t units, bool draw, RngState* states) {
  bool usable = true;
  for (int32_t k = 0; k < n; ++k)
    for (int32_t q = 0; q < pieces; ++q) {
      states[static_cast<size_t>(k) * pieces + q] = *stream;
      const int64_t len = piece_begin(units, pieces, q + 1) - piece_begin(units, pieces, q);
      if (draw && rng_advance(stream, len) != 0) usable = false;
    }
  return usable;
}

// The first row of a sample-row table (its units SAMPLE_UNIT_START ..
// SAMPLE_UNIT_END - 1, ascending) with a unit at or after u.
inline int64_t first_row_with_unit(VqRowStore* rs, RowTable* sample_rows, int64_t rows, int64_t u) {
  int64_t lo = 0, hi = rows;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (rs->row_at(sample_rows, mid)[SAMPLE_UNIT_END] <= static_cast<double>(u)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
