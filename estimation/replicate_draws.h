// What an imputation running on its own thread needs to draw exactly what a
// serial loop over the imputations draws: the uniforms of its frequency
// units regenerated from the stream's state at its start, and the draw of
// an event interval from a row's range.
#pragma once
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "estimation/range_tree.h"
#include "estimation/rng.h"
#include "estimation/row_columns.h"
#include "estimation/row_fill.h"
#include "estimation/row_pass.h"
#include "hostif/ext/vqrowstore.h"

// The uniforms of one imputation, unit by unit in increasing unit order
// (units passed over are skipped in the stream). Units at or above `units`
// (none drawn) and all units of an unusable stream read 0.
class UnitUniforms {
 public:
  // `start` is the stream's state at unit `from`.
  UnitUniforms(const RngState& start, int64_t units, bool usable, int64_t from = 0)
      : state_(start), units_(units), usable_(usable), first_(from), next_(from) {
    // Only an unusable stream reads the buffer unfilled; clearing it for
    // every piece cost a 32 KB memset each (seconds over thousands of small
    // groups).
    if (!usable_) std::fill_n(buf_, kChunk, 0.0);
  }
  double at(int64_t u) {
    if (u >= next_) {
      if (u >= units_) return 0;
      const int64_t n = std::min(kChunk, units_ - u);
      if (usable_) {
        rng_advance(&state_, u - next_);
        if (rng_uniforms(&state_, n, buf_) != 0) std::fill_n(buf_, n, 0.0);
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
  double buf_[kChunk];    // cleared only for an unusable stream
};

// range_tree_draw, with a range of one interval taken without the walk (the
// single comparison the walk makes there).
inline int32_t draw_in_range(const double* tree, int32_t m, int32_t lo, int32_t hi, double fraction) {
  if (lo != hi) return range_tree_draw(tree, m, lo, hi, fraction);
  const double total = 0.0 + tree[m + lo];
  return total > total * fraction ? lo : -1;
}

// Arrays that draws reach at random, megabytes of them: 2 MB aligned and
// advised into huge pages, so that a draw's record costs no page walk.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using HugeArray = std::unique_ptr<T[], FreeDeleter>;

// Tests set it to refuse some requests of huge_array (true: refused).
inline bool (*huge_array_refuses)(size_t bytes) = nullptr;

// `count` T, uninitialised; throws std::bad_alloc.
template <class T>
HugeArray<T> huge_array(size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t bytes = std::max<size_t>(count, 1) * sizeof(T);
  if (bytes / sizeof(T) < count) throw std::bad_alloc();
  if (huge_array_refuses != nullptr && huge_array_refuses(bytes)) throw std::bad_alloc();
  void* p = nullptr;
  if (bytes >= kHugePage) {
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
    if (p != nullptr) (void)madvise(p, rounded, MADV_HUGEPAGE);  // advice only: small pages serve as well
#endif
  } else {
    p = std::malloc(bytes);
  }
  if (p == nullptr) throw std::bad_alloc();
  return HugeArray<T>(static_cast<T*>(p));
}

// range_tree_draw for the ranges of a sample's rows under one tree of p,
// which every imputation of the sample shares (worth its memory when many
// imputations follow): each distinct range keeps the running sums after
// each of its nodes (the last is the range total), so a draw scans them and
// descends from the node that passes the target, with the very sums and
// comparisons of range_tree_draw.
//
// A draw is bound by memory: one record per range read at random, 10^9
// times for 1,000 imputations of 10^6 units. So a record is small: its
// node count, the running sums, and per node one byte, its level and side
// (the node itself follows from lo and hi: the range lo..hi is the leaves
// l = lo + m .. r - 1 = hi + m, whose left nodes are ceil(l / 2^t) and right
// nodes floor(r / 2^t) - 1 at level t); one cache miss, which prefetch() can
// start rows ahead. The scan counts the sums at or below the target without
// a branch per node, and the descent picks each child without a branch. A
// range of one interval, and one whose running sums fall somewhere or are
// missing (a negative mass), has no record: it walks the tree.
class RangeDraws {
 public:
  RangeDraws(const double* tree, int32_t m) : tree_(tree), m_(m) {}

  // The handle of range lo..hi for draw() (ranges seen before share theirs):
  // its record, or -1 for a range that walks the tree (also when the records
  // outgrow a handle). Throws std::bad_alloc.
  int32_t add(int32_t lo, int32_t hi) {
    if (lo == hi) return -1;
    const int64_t key = (static_cast<int64_t>(lo) << 32) | static_cast<uint32_t>(hi);
    const auto [it, fresh] = index_.try_emplace(key, -1);
    if (!fresh) return it->second;
    // The nodes left to right: the left ones climbing, the right ones
    // (kept apart) coming down.
    int64_t nodes[64];
    uint8_t codes[64];
    int64_t right[64];
    uint8_t right_codes[64];
    int nl = 0, nr = 0;
    uint8_t t = 0;
    for (int64_t l = lo + static_cast<int64_t>(m_), r = hi + static_cast<int64_t>(m_) + 1; l < r;
         l >>= 1, r >>= 1, ++t) {
      if (l & 1) {
        codes[nl] = t;
        nodes[nl++] = l++;
      }
      if (r & 1) {
        right_codes[nr] = static_cast<uint8_t>(t | kRightSide);
        right[nr++] = --r;
      }
    }
    while (nr > 0) {
      --nr;
      codes[nl] = right_codes[nr];
      nodes[nl++] = right[nr];
    }
    const size_t head = building_.size();
    const size_t words = 1 + static_cast<size_t>(nl) + (static_cast<size_t>(nl) + 7) / 8;
    if (head + words > static_cast<size_t>(INT32_MAX)) return -1;  // walks the tree
    building_.resize(head + words, 0);
    building_[head] = static_cast<uint64_t>(nl);
    double cum = 0;
    bool rising = true;
    for (int k = 0; k < nl; ++k) {
      const double next = cum + tree_[nodes[k]];
      rising = rising && (k == 0 ? next == next : next >= cum);
      cum = next;
      building_[head + 1 + static_cast<size_t>(k)] = std::bit_cast<uint64_t>(cum);
      building_[head + 1 + static_cast<size_t>(nl) + static_cast<size_t>(k) / 8] |= uint64_t{codes[k]} << (8 * (k % 8));
    }
    if (!rising) {
      building_.resize(head);
      return -1;
    }
    records_ = building_.data();
    it->second = static_cast<int32_t>(head);
    return it->second;
  }

  // Moves the records into huge pages once every range is added (draws work
  // before too). Throws std::bad_alloc.
  void finish() {
    HugeArray<uint64_t> block = huge_array<uint64_t>(building_.size());
    std::copy(building_.begin(), building_.end(), block.get());
    finished_ = std::move(block);
    records_ = finished_.get();
    std::vector<uint64_t>().swap(building_);
  }

  // Starts loading the record of `handle` for a draw soon after.
  // Back to no range, its memory given back.
  void clear() {
    std::unordered_map<int64_t, int32_t>().swap(index_);
    std::vector<uint64_t>().swap(building_);
    finished_.reset();
    records_ = nullptr;
  }

  void prefetch(int32_t handle) const {
    if (handle >= 0) {
      const uint64_t* record = records_ + handle;
      __builtin_prefetch(record);
      __builtin_prefetch(record + 8);
    }
  }

  // The interval drawn for `fraction` in range lo..hi of `handle`, or -1.
  int32_t draw(int32_t lo, int32_t hi, int32_t handle, double fraction) const {
    if (handle < 0) return draw_in_range(tree_, m_, lo, hi, fraction);
    const uint64_t* record = records_ + handle;
    const auto nl = static_cast<int32_t>(record[0]);
    const double* sums = reinterpret_cast<const double*>(record + 1);
    const double target = sums[nl - 1] * fraction;
    // Rising sums: those at or below the target come first; a missing
    // target passes no node.
    int32_t k = 0;
    for (int32_t i = 0; i < nl; ++i) k += sums[i] <= target ? 1 : 0;
    if (k == nl || !(sums[k] > target)) return -1;
    const uint8_t code = reinterpret_cast<const uint8_t*>(record + 1 + nl)[k];
    const int32_t t = code & (kRightSide - 1);
    const int64_t node = (code & kRightSide) != 0 ? ((hi + static_cast<int64_t>(m_) + 1) >> t) - 1
                                                  : ((lo + static_cast<int64_t>(m_) - 1) >> t) + 1;
    const double cum = k > 0 ? sums[k - 1] : 0.0;  // the running sum before the node
    return descend(node, cum, target);
  }

 private:
  // Left while the left child passes the target, else right past it: the
  // child and the running sum chosen by masks (the very sums of the walk).
  // Each level loads the left children of both children of the node, so
  // the next level's load is not waiting for this level's comparison.
  int32_t descend(int64_t node, double cum, double target) const {
    while (node < m_) {
      const double passed = cum + tree_[2 * node];
      const uint64_t right = passed > target ? 0 : 1;
      const uint64_t mask = 0 - right;
      node = 2 * node + static_cast<int64_t>(right);
      cum = std::bit_cast<double>((std::bit_cast<uint64_t>(passed) & mask) | (std::bit_cast<uint64_t>(cum) & ~mask));
    }
    return static_cast<int32_t>(node - m_);
  }

  static constexpr uint8_t kRightSide = 0x80;  // a node code's side bit (its level below)
  const double* tree_;
  int32_t m_;
  std::unordered_map<int64_t, int32_t> index_;  // range -> its record, or -1
  // A record: the node count, the running sums (bits of doubles), the node
  // codes packed 8 to a word.
  std::vector<uint64_t> building_;  // the records while ranges are added
  HugeArray<uint64_t> finished_;    // the records once finished
  const uint64_t* records_ = nullptr;
};

// A sample row as the draws read it, one compact array in place of the
// sample's two row tables: its range, its handle in the RangeDraws, what its
// units count into (negative: the row draws nothing, its units are passed
// over), and how many units it has (they follow those of the row before).
struct DrawRow {
  int32_t lo, hi;
  int32_t handle;
  int32_t tag;
  uint32_t units;
};

// The DrawRows of a sample's `rows` rows into out, false when a row's units
// do not fit: the rows are read block by block as the row store's items,
// then every row that draws (tag_of(sample_row), negative: it does not)
// gets its range's handle, in row order. A row that covers no interval has
// hi < lo; a row that draws nothing keeps its range.
template <class TagOf>
bool fill_draw_rows(VqRowStore* rs, const SampleContext& ctx, int64_t rows, RangeDraws* ranges, TagOf tag_of,
                    DrawRow* out) {
  std::atomic<bool> fit{true};
  for_fill_blocks(rs, rows, [&](int64_t, int64_t first, int64_t end) {
    for (int64_t i = first; i < end; ++i) {
      double* row[2] = {rs->row_at(ctx.index_table, i), rs->row_at(ctx.sample_rows, i)};
      const double* sample_row = row[PASS_SAMPLES];
      const double units = sample_row[SAMPLE_UNIT_END] - sample_row[SAMPLE_UNIT_START];
      if (!(units >= 0 && units <= static_cast<double>(UINT32_MAX))) {
        fit.store(false, std::memory_order_relaxed);
        continue;
      }
      out[i] = {0, -1, -1, -1, static_cast<uint32_t>(units)};
      RowView v;
      if (!read_row(row, &v)) continue;
      out[i].lo = v.lo;
      out[i].hi = v.hi;
      out[i].tag = tag_of(sample_row);
    }
  });
  if (!fit.load()) return false;
  for (int64_t i = 0; i < rows; ++i)
    if (out[i].tag >= 0) out[i].handle = ranges->add(out[i].lo, out[i].hi);
  return true;
}

// The compact rows of a sample and its ranges' records, finished, into
// *out and *ranges; false, with both left empty, when a row's units do not
// fit or the memory cannot be had (the draws then read the row tables and
// walk the tree, with the same results).
template <class TagOf>
bool cache_draw_rows(VqRowStore* rs, const SampleContext& ctx, int64_t rows, RangeDraws* ranges, TagOf tag_of,
                     HugeArray<DrawRow>* out) {
  try {
    *out = huge_array<DrawRow>(static_cast<size_t>(rows));
    if (fill_draw_rows(rs, ctx, rows, ranges, tag_of, out->get())) {
      ranges->finish();
      return true;
    }
  } catch (const std::bad_alloc&) {
  }
  out->reset();
  ranges->clear();
  return false;
}

// How many rows ahead a piece prefetches the range record it will draw from.
inline constexpr int64_t kPrefetchRows = 16;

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
// Whole imputations are drawn up to kMaxReplicateGroup together by one item
// (each row's range record then serves all of them: one cache miss in place
// of four), and cut into as many pieces as give every one of `threads`
// threads an item, at most 1 + kPiecesPerBatch / n (a batch holds at most
// n + kPiecesPerBatch pieces' counts). The cut depends on n, the units and
// the threads; the counts, and the bits, on none of them.
inline constexpr int32_t kPiecesPerBatch = 64;
inline constexpr int64_t kMinPieceUnits = 16384;
inline constexpr int32_t kMaxReplicateGroup = 4;

// Pieces of a batch of n imputations of `units` units each that cuts them
// for the threads, or 1.
inline int32_t replicate_pieces_alone(int32_t n, int64_t units) {
  const int64_t want = (kPiecesPerBatch + n - 1) / std::max(n, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(std::min(want, units / kMinPieceUnits), 1, kPiecesPerBatch));
}

// Imputations of a batch of n that one item draws together.
inline int32_t replicate_group(int32_t n, int64_t units) {
  return replicate_pieces_alone(n, units) > 1 ? 1 : std::clamp(n, 1, kMaxReplicateGroup);
}

inline int32_t replicate_pieces(int32_t n, int64_t units, int32_t threads = 1) {
  const int32_t alone = replicate_pieces_alone(n, units);
  if (alone > 1) return alone;
  const int64_t groups = (static_cast<int64_t>(n) + replicate_group(n, units) - 1) / replicate_group(n, units);
  const int64_t want = (std::max(threads, 1) + groups - 1) / groups;
  const int64_t most = std::min<int64_t>(1 + kPiecesPerBatch / std::max(n, 1), units / kMinPieceUnits);
  return static_cast<int32_t>(std::clamp<int64_t>(std::min(want, most), 1, kPiecesPerBatch));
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
