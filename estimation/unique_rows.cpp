// Unique rows: the log-likelihood, its derivatives and the expectations of a
// sample depend on a row only through its interval range {lo, hi} and its
// frequency w, and are linear in w. Rows with the same range are therefore
// merged into one row with the summed frequency before the estimator
// iterates: a pass then costs O(distinct ranges x log m) in place of
// O(rows x log m). Frequencies are integers below 2^53, so their sums are
// exact whatever the order.
//
// The ranges are grouped by a counting sort on lo and sorted on hi within
// each group (O(n + m + n log(n / m))), which also leaves the unique rows in
// ascending (lo, hi) order: neighbouring rows then touch the same nodes of
// the range trees.
#include "estimation/unique_rows.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "estimation/row_fill.h"

namespace {

struct RangeItem {
  int32_t hi;  // last interval of the range
  int32_t pad;
  double w;  // frequency of the row
};

}  // namespace

void release_unique_rows(NpmleWorkArea* w, SampleContext* u) {
  VqRowStore* rs = w->rowstore;
  if (u->index_table != nullptr) rs->release_table(&u->index_table);
  if (u->sample_rows != nullptr) rs->release_table(&u->sample_rows);
}

namespace {

// Blocks of rows counted and filled side by side: at least this many rows
// each, at most kMaxSortBlocks, and their counts (one per lo and block) at
// most a few per row.
constexpr int64_t kMinSortBlockRows = 16384;
constexpr int64_t kMaxSortBlocks = 64;
// Groups of lo values sorted side by side hold at least this many rows.
constexpr int64_t kMinGroupRows = 4096;
constexpr int64_t kGroupChunks = 256;

}  // namespace

int build_unique_rows(NpmleWorkArea* w, const SampleContext* sample, int32_t m, SampleContext* u) {
  VqRowStore* rs = w->rowstore;
  *u = SampleContext{nullptr, nullptr};
  const int64_t n = rs->row_count(sample->index_table);
  const size_t M = static_cast<size_t>(m);
  // The counting sort on lo runs per block of rows: block b's rows of a lo
  // go after those of blocks 0 .. b-1, the order of one pass over all rows.
  const int64_t blocks =
      std::clamp<int64_t>(std::min(n / kMinSortBlockRows, 4 * n / std::max<int64_t>(m, 1)), 1, kMaxSortBlocks);
  int64_t* offsets = nullptr;  // blocks x (m + 1): counts, then each block's next slot per lo
  RangeItem* items = nullptr;
  int64_t* unique_start = nullptr;  // per lo: its first unique row (m + 1)
  auto fail = [&]() {
    npmle_free(w, offsets);
    npmle_free(w, items);
    npmle_free(w, unique_start);
    release_unique_rows(w, u);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  };
  offsets = static_cast<int64_t*>(npmle_alloc(w, sizeof(int64_t) * static_cast<size_t>(blocks) * (M + 1)));
  items = static_cast<RangeItem*>(npmle_alloc(w, sizeof(RangeItem) * static_cast<size_t>(std::max<int64_t>(n, 1))));
  unique_start = static_cast<int64_t*>(npmle_alloc(w, sizeof(int64_t) * (M + 1)));
  if (offsets == nullptr || items == nullptr || unique_start == nullptr) return fail();
  auto usable = [&](int64_t i, int32_t* lo, int32_t* hi, double* f) {
    const double* ix = rs->row_at(sample->index_table, i);
    const double* sr = rs->row_at(sample->sample_rows, i);
    *f = sr[SAMPLE_FREQUENCY];
    if (!(*f >= 1)) return false;
    *lo = static_cast<int32_t>(ix[RANGE_LO]);
    *hi = static_cast<int32_t>(ix[RANGE_HI]);
    return *hi >= *lo && *lo >= 0 && *hi < m;
  };
  auto block_rows = [&](int64_t b, int64_t* first, int64_t* end) {
    *first = n * b / blocks;
    *end = n * (b + 1) / blocks;
  };
  for_items(rs, blocks, n, [&](int64_t b) {
    int64_t* count = offsets + b * static_cast<int64_t>(M + 1);
    std::fill(count, count + M + 1, int64_t{0});
    int64_t first, end;
    block_rows(b, &first, &end);
    for (int64_t i = first; i < end; ++i) {
      int32_t lo, hi;
      double f;
      if (usable(i, &lo, &hi, &f)) ++count[lo];
    }
  });
  // group_end[lo]: the end of lo's rows in `items`.
  std::vector<int64_t> group_end;
  try {
    group_end.resize(M + 1);
  } catch (const std::bad_alloc&) {
    return fail();
  }
  int64_t at = 0;
  for (size_t lo = 0; lo < M; ++lo) {
    for (int64_t b = 0; b < blocks; ++b) {
      int64_t* c = offsets + b * static_cast<int64_t>(M + 1) + static_cast<int64_t>(lo);
      const int64_t k = *c;
      *c = at;
      at += k;
    }
    group_end[lo] = at;
  }
  for_items(rs, blocks, n, [&](int64_t b) {
    int64_t* next = offsets + b * static_cast<int64_t>(M + 1);
    int64_t first, end;
    block_rows(b, &first, &end);
    for (int64_t i = first; i < end; ++i) {
      int32_t lo, hi;
      double f;
      if (usable(i, &lo, &hi, &f)) items[next[lo]++] = RangeItem{hi, 0, f};
    }
  });
  // Each lo's rows sorted on hi and merged, in chunks of lo values side by
  // side; a merged row goes to the front of its lo's stretch of `items`.
  std::vector<int32_t> cut{0};
  try {
    const int64_t target = std::max(kMinGroupRows, at / kGroupChunks + 1);
    int64_t begin = 0;
    for (int32_t lo = 0; lo < m; ++lo) {
      if (group_end[static_cast<size_t>(lo)] - begin >= target && lo + 1 < m) {
        cut.push_back(lo + 1);
        begin = group_end[static_cast<size_t>(lo)];
      }
    }
    cut.push_back(m);
  } catch (const std::bad_alloc&) {
    return fail();
  }
  for_items(rs, static_cast<int64_t>(cut.size()) - 1, at, [&](int64_t q) {
    for (int32_t lo = cut[static_cast<size_t>(q)]; lo < cut[static_cast<size_t>(q) + 1]; ++lo) {
      const int64_t begin = lo == 0 ? 0 : group_end[static_cast<size_t>(lo) - 1],
                    end = group_end[static_cast<size_t>(lo)];
      std::sort(items + begin, items + end, [](const RangeItem& a, const RangeItem& b) { return a.hi < b.hi; });
      int64_t out = begin;
      for (int64_t k = begin; k < end;) {
        const int32_t hi = items[k].hi;
        double f = 0;
        for (; k < end && items[k].hi == hi; ++k) f += items[k].w;
        items[out++] = RangeItem{hi, 0, f};
      }
      unique_start[lo + 1] = out - begin;  // the count, for now
    }
  });
  unique_start[0] = 0;
  for (size_t lo = 0; lo < M; ++lo) unique_start[lo + 1] += unique_start[lo];
  const int64_t unique = unique_start[M];
  RowTableDesc fd{kFrequencyRowBytes, kFrequencyRowBytes, 0, 0, nullptr};
  u->sample_rows = rs->create_table(rs, &fd);
  RowTableDesc id{kRangeRowBytes, kRangeRowBytes, 0, 0, u->sample_rows};
  u->index_table = u->sample_rows ? rs->create_table(rs, &id) : nullptr;
  if (u->index_table == nullptr || !append_blank_rows(rs, u->sample_rows, unique) ||
      !append_blank_rows(rs, u->index_table, unique))
    return fail();
  for_items(rs, static_cast<int64_t>(cut.size()) - 1, at, [&](int64_t q) {
    for (int32_t lo = cut[static_cast<size_t>(q)]; lo < cut[static_cast<size_t>(q) + 1]; ++lo) {
      const int64_t begin = lo == 0 ? 0 : group_end[static_cast<size_t>(lo) - 1];
      for (int64_t r = unique_start[lo], k = begin; r < unique_start[lo + 1]; ++r, ++k) {
        double* ix = rs->row_at(u->index_table, r);
        ix[RANGE_LO] = lo;
        ix[RANGE_HI] = items[k].hi;
        rs->row_at(u->sample_rows, r)[SAMPLE_FREQUENCY] = items[k].w;
      }
    }
  });
  npmle_free(w, offsets);
  npmle_free(w, items);
  npmle_free(w, unique_start);
  return 0;
}
