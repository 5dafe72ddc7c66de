// One row pass of a sample: the index table and the sample-row table are read
// in step, each block starts from the shared header.
#include "estimation/row_pass.h"

#include <cstddef>
#include <new>
#include <stdexcept>

#include "estimation/npmle_passes.h"

int run_row_pass(NpmleWorkArea* w, SampleContext* ctx, int64_t vector_doubles, RowTaskInit init, RowTaskMap map,
                 RowTaskReduce reduce) {
  w->task_tables[PASS_RANGES] = ctx->index_table;
  w->task_tables[PASS_SAMPLES] = ctx->sample_rows;
  const size_t bytes = task_block_bytes(vector_doubles);
  if (bytes > 0x7FFFFFFF) return -1;
  w->header.vec_doubles = vector_doubles;
  w->header.store = w->rowstore;
  w->task.block_size = static_cast<int32_t>(bytes);
  w->task.header = &w->header;
  w->task.store = w->rowstore;
  w->task.tables = w->task_tables;
  w->task.table_count = 2;
  w->task.reserved = 0;
  w->task.init = init;
  w->task.map = map;
  w->task.reduce = reduce;
  w->task.result = nullptr;
  return w->rowstore->run_task(w->rowstore, &w->task) == ROWSTORE_OK ? 0 : -1;
}

void release_row_pass(NpmleWorkArea* w) {
  if (w->task.result != nullptr) w->rowstore->release_result(w->rowstore, &w->task);
}

HeldWorkers::HeldWorkers(VqRowStore* store)
    : store_(store != nullptr && store->size >= offsetof(VqRowStore, hold_workers) + sizeof(store->hold_workers) &&
                     store->hold_workers != nullptr && store->hold_workers(store, 1) == ROWSTORE_OK
                 ? store
                 : nullptr) {}

HeldWorkers::~HeldWorkers() {
  if (store_ != nullptr) store_->hold_workers(store_, 0);
}

void run_items(VqRowStore* store, int64_t count, int64_t barrier, void (*item)(void*, int64_t), void* arg) {
  if (store != nullptr && store->size >= offsetof(VqRowStore, run_items) + sizeof(store->run_items) &&
      store->run_items != nullptr) {
    const int rc = store->run_items(store, count, barrier, item, arg);
    if (rc == ROWSTORE_OK) return;
    // The items ran, but one ended in an exception on some thread: it goes
    // on from here, on the calling thread, where the operation ends it.
    if (rc == ROWSTORE_NO_MEMORY) throw std::bad_alloc();
    if (rc == ROWSTORE_ITEM_FAILED) throw std::runtime_error("a parallel item of the estimation failed");
    // Otherwise the store refused the job: the items run here in order.
  }
  for (int64_t i = 0; i < count; ++i) item(arg, i);
}
