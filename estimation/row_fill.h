// Building a large row table side by side: its rows are appended blank and
// the table finished first, then blocks of rows are filled through row_at as
// the row store's parallel items. Each row's values come from its own inputs
// (or from running sums formed per block and joined in block order), so the
// table is the same whatever the number of threads.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "estimation/row_pass.h"
#include "hostif/ext/vqrowstore.h"

// Rows per block of a fill; a table of fewer rows than two blocks is filled
// on the calling thread alone.
inline constexpr int64_t kFillBlockRows = 4096;

// Rows below which the light per-row loops here (a few to a few tens of
// nanoseconds a row) stay on the calling thread: such a loop takes well
// under a millisecond, less than calling the row store's threads to it (and
// starting them, the first time) costs in time and far less than it costs
// in CPU. The blocks, and so the results, are the same either way.
inline constexpr int64_t kMinParallelRows = 65536;

// Appends `count` rows to `table` for the caller to fill (every byte of
// every row) and finishes it; false when memory ran out (the table is then
// unusable). A store without bulk rows gets zero rows one by one.
inline bool append_blank_rows(VqRowStore* rs, RowTable* table, int64_t count) {
  if (rs->size >= offsetof(VqRowStore, append_rows) + sizeof(rs->append_rows) && rs->append_rows != nullptr) {
    if (rs->append_rows(table, count) != ROWSTORE_OK) return false;
  } else {
    for (int64_t i = 0; i < count; ++i) {
      if (rs->current_row(table) == nullptr) return false;
      const int64_t pos = rs->position(table);
      if (rs->append(table, pos, pos) != ROWSTORE_OK) return false;
    }
  }
  return rs->finish(table) == ROWSTORE_OK;
}

// The number of fill blocks of `rows` rows.
inline int64_t fill_blocks(int64_t rows) { return std::max<int64_t>((rows + kFillBlockRows - 1) / kFillBlockRows, 1); }

// Runs body(block, first, end) for the fill blocks of `rows` rows, as the
// row store's items when there are kMinParallelRows rows or more.
template <class Body>
void for_fill_blocks(VqRowStore* rs, int64_t rows, Body&& body) {
  struct Job {
    std::remove_reference_t<Body>* body;
    int64_t rows;
  } job{&body, rows};
  auto item = [](void* arg, int64_t b) {
    const auto* j = static_cast<const Job*>(arg);
    const int64_t first = b * kFillBlockRows;
    (*j->body)(b, first, std::min(j->rows, first + kFillBlockRows));
  };
  const int64_t blocks = fill_blocks(rows);
  run_items(blocks >= 2 && rows >= kMinParallelRows ? rs : nullptr, blocks, blocks, item, &job);
}

// Runs body(k) for k = 0 .. count-1, items that write only what is their
// own and together cover `rows` rows, as the row store's items when there
// are two or more and kMinParallelRows rows or more.
template <class Body>
void for_items(VqRowStore* rs, int64_t count, int64_t rows, Body&& body) {
  using Fn = std::remove_reference_t<Body>;
  auto item = [](void* arg, int64_t k) { (*static_cast<Fn*>(arg))(k); };
  run_items(count >= 2 && rows >= kMinParallelRows ? rs : nullptr, count, count, item, &body);
}
