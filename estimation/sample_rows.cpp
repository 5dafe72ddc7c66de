// Sample rows: each cell row's frequency (the integer part of its weight) and
// its cumulative positions, which number the sample's frequency units 0..N-1.
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "estimation/npmle_internal.h"
#include "estimation/row_fill.h"

namespace {
// Largest frequency kept exactly as a double position.
constexpr double kMaxFrequency = 9007199254740992.0;  // 2^53
}  // namespace

RowTable* build_sample_rows(NpmleWorkArea* w, RowTable* cell) {
  VqRowStore* rs = w->rowstore;
  if (cell == nullptr || rs->row_count(cell) == 0) return nullptr;
  RowTableDesc d{kSampleRowBytes, kSampleRowBytes, 0, 0, nullptr};
  RowTable* t = rs->create_table(rs, &d);
  if (t == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  const int64_t n = rs->row_count(cell);
  if (!append_blank_rows(rs, t, n)) {
    rs->release_table(&t);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  // Each row's frequency, and the frequency of each block of rows, side by
  // side. A weight that is missing, below 1, not finite or too large counts
  // no unit, nor does a row whose ends are reversed (it covers no time).
  std::vector<double> block_start;
  try {
    block_start.assign(static_cast<size_t>(fill_blocks(n)) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    rs->release_table(&t);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  for_fill_blocks(rs, n, [&](int64_t b, int64_t first, int64_t end) {
    double sum = 0;
    for (int64_t i = first; i < end; ++i) {
      const double* c = rs->row_at(cell, i);
      const double weight = c[CELL_WEIGHT];
      double f = (!npmle_is_missing(weight) && weight >= 1) ? std::trunc(weight) : 0.0;
      if (!(f <= kMaxFrequency) || c[CELL_RIGHT] < c[CELL_LEFT]) f = 0.0;
      double* row = rs->row_at(t, i);
      row[SAMPLE_FREQUENCY] = f;
      row[SAMPLE_COLUMN] = std::trunc(c[CELL_COLUMN]);
      row[SAMPLE_CODE] = std::trunc(c[CELL_CODE]);
      sum += f;
    }
    block_start[static_cast<size_t>(b) + 1] = sum;
  });
  // The positions: running sums of integers, exact while they stay below
  // 2^53 and then the same in any grouping. Past 2^53 a row whose units would
  // not fit counts none, which only the row-by-row sum can tell.
  for (size_t b = 1; b < block_start.size(); ++b) block_start[b] += block_start[b - 1];
  double start = 0;
  if (block_start.back() < kMaxFrequency) {
    for_fill_blocks(rs, n, [&](int64_t b, int64_t first, int64_t end) {
      double at = block_start[static_cast<size_t>(b)];
      for (int64_t i = first; i < end; ++i) {
        double* row = rs->row_at(t, i);
        row[SAMPLE_UNIT_START] = at;
        at += row[SAMPLE_FREQUENCY];
        row[SAMPLE_UNIT_END] = at;
      }
    });
    start = block_start.back();
  } else {
    for (int64_t i = 0; i < n; ++i) {
      double* row = rs->row_at(t, i);
      double& f = row[SAMPLE_FREQUENCY];
      if (!(start + f <= kMaxFrequency)) f = 0.0;
      row[SAMPLE_UNIT_START] = start;
      row[SAMPLE_UNIT_END] = start + f;
      start += f;
    }
  }
  w->total_frequency = static_cast<int64_t>(start);
  return t;
}

void release_sample_tables(NpmleWorkArea* w, RowTable** cell, RowTable** sample_rows, RowTable** intervals,
                           SampleContext* ctx) {
  VqRowStore* rs = w->rowstore;
  rs->release_table(cell);
  rs->release_table(sample_rows);
  rs->release_table(intervals);
  rs->release_table(&ctx->index_table);
  ctx->sample_rows = nullptr;
  std::memset(&w->task, 0, sizeof w->task);
  VqRowStore* store = w->header.store;
  std::memset(&w->header, 0, sizeof w->header);
  w->header.store = store;
}
