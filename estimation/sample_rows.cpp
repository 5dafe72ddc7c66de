// Sample rows: each cell row's frequency (the integer part of its weight) and
// its cumulative positions, which number the sample's frequency units 0..N-1.
#include <cstring>
#include <cmath>

#include "estimation/npmle_internal.h"

namespace {
// Largest frequency kept exactly as a double position.
constexpr double kMaxFrequency = 9007199254740992.0;  // 2^53
}

RowTable* build_sample_rows(NpmleWorkArea* w, RowTable* cell) {
  VqRowStore* rs = w->rowstore;
  if (cell == nullptr || rs->row_count(cell) == 0) return nullptr;
  RowTableDesc d{40, 40, 0, 0, nullptr};
  RowTable* t = rs->create_table(rs, &d);
  if (t == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  double start = 0;
  const int64_t n = rs->row_count(cell);
  for (int64_t i = 0; i < n; ++i) {
    const double* c = rs->row_at(cell, i);
    // A weight that is missing, below 1 or not finite counts no unit.
    double f = (!npmle_is_missing(c[2]) && c[2] >= 1) ? std::trunc(c[2]) : 0.0;
    if (!(f <= kMaxFrequency) || !(start + f <= kMaxFrequency)) f = 0.0;
    // A row whose ends are reversed covers no time at all: it is not used.
    if (c[1] < c[0]) f = 0.0;
    auto* row = static_cast<double*>(rs->current_row(t));
    if (row == nullptr) {
      rs->release_table(&t);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return nullptr;
    }
    row[0] = f;
    row[1] = start + f;
    row[2] = start;
    row[3] = std::trunc(c[3]);
    row[4] = std::trunc(c[4]);
    int64_t pos = rs->position(t);
    if (rs->append(t, pos, pos) != ROWSTORE_OK) {
      rs->release_table(&t);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return nullptr;
    }
    start += f;
  }
  rs->finish(t);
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
