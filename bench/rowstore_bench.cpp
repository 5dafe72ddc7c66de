// vqrowstore row task: a map/reduce pass over rows of six doubles (the size
// of an ObservationRow, 48 bytes) that sums every column, with 1 and 32
// worker threads. The accumulator is six doubles, so the pass measures the
// row store's own cost: the partition, the per-row map calls, the workers'
// start and the block merges.
// Arguments: rows, worker threads (CPUCOUNT).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "host/core/extension_kernel_impl.h"
#include "hostif/ext/vqrowstore.h"

namespace {

constexpr int kColumns = 6;  // doubles per row (48 bytes)

struct SumBlock {
  double sum[kColumns];  // column totals of the block's rows
};

void init_sums(void*, void*) {}  // the block arrives zero-filled

void map_sums(void* block, double* const* rows) {
  auto* b = static_cast<SumBlock*>(block);
  const double* r = rows[0];
  for (int c = 0; c < kColumns; ++c) b->sum[c] += r[c];
}

void reduce_sums(void* master, const void* other) {
  auto* a = static_cast<SumBlock*>(master);
  const auto* b = static_cast<const SumBlock*>(other);
  for (int c = 0; c < kColumns; ++c) a->sum[c] += b->sum[c];
}

VqRowStore* load_store() {
  ExtensionKernel* k = halvex::extension_kernel();
  return reinterpret_cast<VqRowStore*>(k->ops->load_extension(k, u"vqrowstore", 10, 0));
}

// Row i holds i + c / 8 in column c: exact in doubles, so the sums are exact
// in any order below 2^53 and the check below is an equality.
RowTable* make_rows(VqRowStore* s, int64_t n) {
  RowTableDesc d{8 * kColumns, 8 * kColumns, 0, 0, nullptr};
  RowTable* t = s->create_table(s, &d);
  for (int64_t i = 0; i < n; ++i) {
    auto* r = static_cast<double*>(s->current_row(t));
    for (int c = 0; c < kColumns; ++c) r[c] = static_cast<double>(i) + c / 8.0;
    s->append(t, s->position(t), s->position(t));
  }
  s->finish(t);
  return t;
}

void BM_RowStoreSum(benchmark::State& state) {
  VqRowStore* s = load_store();
  if (s == nullptr) {
    state.SkipWithError("vqrowstore not found");
    return;
  }
  const int64_t n = state.range(0);
  s->set_thread_count(s, static_cast<int32_t>(state.range(1)));
  RowTable* rows = make_rows(s, n);
  RowTable* tables[1] = {rows};
  double first = 0;
  for (auto _ : state) {
    RowTask t{};
    t.block_size = sizeof(SumBlock);
    t.store = s;
    t.tables = tables;
    t.table_count = 1;
    t.init = init_sums;
    t.map = map_sums;
    t.reduce = reduce_sums;
    if (s->run_task(s, &t) != ROWSTORE_OK) {
      state.SkipWithError("run_task failed");
      break;
    }
    first = static_cast<const SumBlock*>(t.result)->sum[0];
    benchmark::ClobberMemory();
    s->release_result(s, &t);
  }
  const double expect = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  if (first != expect) state.SkipWithError("column sum differs from n(n-1)/2");
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * n * 8 * kColumns);
  s->release_table(&rows);
  s->base.release(&s->base);
}
BENCHMARK(BM_RowStoreSum)->Args({1000000, 1})->Args({1000000, 32})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
