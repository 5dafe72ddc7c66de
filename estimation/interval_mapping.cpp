// Interval ranges: for each cell row the first and the last Turnbull interval
// that lies inside the row's observation interval [L', R']. Both ends are
// closed: an interval whose left end equals R' (a degenerate one where rows
// meet, or an exact time at R' = DBL_MAX) lies inside the row.
#include <new>
#include <vector>

#include "estimation/npmle_internal.h"
#include "estimation/row_fill.h"

namespace {

// The first index whose array value is >= value (m if none), for an
// ascending array: the binary search of the intake, which moves right while
// value > array[mid]. Written without a data-dependent branch (the halving
// search of Knuth, 6.2.1, in its uniform form): the probe results of random
// rows are unpredictable, and a mispredicted branch per level cost more than
// the search. It finds the same index as the branching search for every
// value, NaN included (no probe moves right, so 0).
template <bool kAbove>
int64_t first_past(const std::vector<double>& a, double value) {
  const double* base = a.data();
  int64_t n = static_cast<int64_t>(a.size());
  if (n == 0) return 0;
  auto moves = [value](double probe) { return kAbove ? value >= probe : value > probe; };
  while (n > 1) {
    const int64_t half = n / 2;
    base += moves(base[half]) ? half : 0;
    n -= half;
  }
  return (base - a.data()) + (moves(*base) ? 1 : 0);
}

int64_t first_not_below(const std::vector<double>& a, double value) { return first_past<false>(a, value); }

// The first index whose array value is > value (m if none), the same search
// moving right while value >= array[mid].
int64_t first_above(const std::vector<double>& a, double value) { return first_past<true>(a, value); }

}  // namespace

int map_rows_to_intervals(NpmleWorkArea* w, RowTable* cell, RowTable* intervals, SampleContext* ctx) {
  VqRowStore* rs = w->rowstore;
  const int64_t m = intervals ? rs->row_count(intervals) : 0;
  const int64_t n = cell ? rs->row_count(cell) : 0;
  if (m == 0 || n == 0 || ctx == nullptr || ctx->sample_rows == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_BAD_DATA);
    return -1;
  }
  RowTableDesc d{kRangeRowBytes, kRangeRowBytes, 0, 0, ctx->sample_rows};
  RowTable* index = rs->create_table(rs, &d);
  std::vector<double> left, right;
  try {
    left.resize(static_cast<size_t>(m));
    right.resize(static_cast<size_t>(m));
  } catch (const std::bad_alloc&) {
    if (index != nullptr) rs->release_table(&index);
    index = nullptr;  // reported below
  }
  if (index == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  }
  for (int64_t j = 0; j < m; ++j) {
    const double* iv = rs->row_at(intervals, j);
    left[static_cast<size_t>(j)] = iv[INTERVAL_LEFT];
    right[static_cast<size_t>(j)] = iv[INTERVAL_RIGHT];
  }
  // Every row's range depends on its own ends only: the rows are filled in
  // blocks side by side.
  if (!append_blank_rows(rs, index, n)) {
    rs->release_table(&index);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  }
  for_fill_blocks(rs, n, [&](int64_t, int64_t first, int64_t end) {
    for (int64_t i = first; i < end; ++i) {
      const double* c = rs->row_at(cell, i);
      int64_t lo = first_not_below(right, c[CELL_LEFT]);
      // A point observation lies in the one interval that holds its time.
      int64_t hi = is_point_row(c) ? lo : first_above(left, c[CELL_RIGHT]) - 1;
      // A row whose shifted ends cross covers no interval: its range is empty
      // (hi < lo) and every pass skips it in place of finding no mass.
      if (c[CELL_RIGHT] < c[CELL_LEFT]) hi = lo - 1;
      double* row = rs->row_at(index, i);
      row[RANGE_LO] = static_cast<double>(lo);
      row[RANGE_HI] = static_cast<double>(hi);
    }
  });
  ctx->index_table = index;
  return 0;
}
