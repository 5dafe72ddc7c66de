// Percentile bounds of the bootstrap: per sample interval j the K smallest
// and the K largest resampled S_j, kept in a row of the percentile table and
// updated after every resample by one row pass (each row by one call, so the
// rows can be updated in place whatever block runs them). The K-th smallest
// and the K-th largest are the lower and upper bounds.
#include <cstring>

#include "estimation/bootstrap_errors.h"

namespace {

// Shared header of the percentile pass: the three words every block copies.
struct PercentileHeader {
  const SampleEstimate* scratch;  // S_j of the current resample in scratch->surv
  int32_t row_length;             // 2K + 1 doubles per row
  int32_t k;                      // K
};

void copy_triple(void* block, void* header) { std::memcpy(block, header, sizeof(PercentileHeader)); }

// Inserts x = S_j into the row's two ordered buffers.
void ordered_insert(void* block, double* const* rows) {
  const auto* h = static_cast<const PercentileHeader*>(block);
  double* row = rows[0];
  const int32_t K = h->k;
  const auto j = static_cast<int64_t>(row[2 * static_cast<int64_t>(K)]);
  const double x = h->scratch->surv[j];
  // (a) The K smallest, descending: x enters before the first entry it
  // exceeds, and the largest of them (the first entry) drops out.
  double* desc = row;
  int32_t d = 0;
  while (d < K && !(x > desc[d])) ++d;
  if (d > 0) {
    std::memmove(desc, desc + 1, sizeof(double) * static_cast<size_t>(d - 1));
    desc[d - 1] = x;
  }
  // (b) The K largest, ascending: x enters before the first entry it is
  // below, and the smallest of them (the first entry) drops out.
  double* asc = row + K;
  int32_t e = 0;
  while (e < K && !(x < asc[e])) ++e;
  if (e > 0) {
    std::memmove(asc, asc + 1, sizeof(double) * static_cast<size_t>(e - 1));
    asc[e - 1] = x;
  }
}

void noop_callback(void*, const void*) {}

}  // namespace

RowTable* bootstrap_percentile_table(NpmleWorkArea* w, int32_t m, int32_t K) {
  VqRowStore* rs = w->rowstore;
  const int64_t row_doubles = 2 * static_cast<int64_t>(K) + 1;
  const int64_t row_bytes = row_doubles * static_cast<int64_t>(sizeof(double));
  RowTable* t = nullptr;
  if (row_bytes <= 0x7FFFFFFF) {
    RowTableDesc d{static_cast<uint32_t>(row_bytes), static_cast<uint32_t>(row_bytes), 0, 0, nullptr};
    t = rs->create_table(rs, &d);
  }
  for (int32_t j = 0; t != nullptr && j < m; ++j) {
    auto* row = static_cast<double*>(rs->current_row(t));
    if (row == nullptr) {
      rs->release_table(&t);
      break;
    }
    for (int32_t k = 0; k < K; ++k) row[k] = 1.0;
    for (int32_t k = 0; k < K; ++k) row[K + k] = 0.0;
    row[2 * static_cast<int64_t>(K)] = j;
    const int64_t pos = rs->position(t);
    if (rs->append(t, pos, pos) != ROWSTORE_OK) rs->release_table(&t);
  }
  if (t == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return nullptr;
  }
  rs->finish(t);
  return t;
}

int bootstrap_percentile_pass(NpmleWorkArea* w, RowTable* table, const SampleEstimate* scratch, int32_t K) {
  PercentileHeader header{scratch, 2 * K + 1, K};
  RowTable* tables[1] = {table};
  RowTask& task = w->task;
  task.block_size = static_cast<int32_t>(sizeof header);
  task.pad0 = 0;
  task.header = &header;
  task.store = w->rowstore;
  task.tables = tables;
  task.table_count = 1;
  task.reserved = 0;
  task.init = copy_triple;
  task.map = ordered_insert;
  task.reduce = noop_callback;
  task.result = nullptr;
  const int rc = w->rowstore->run_task(w->rowstore, &task);
  if (task.result != nullptr) w->rowstore->release_result(w->rowstore, &task);
  task.tables = nullptr;
  return rc == ROWSTORE_OK ? 0 : -1;
}
