// Parallel items: a loop over items on the row store's threads in up to two
// stages, for passes that keep no per-block accumulator (each item writes
// its own outputs). Small loops, or a store with one thread, run on the
// caller in item order. An item that ends in an exception, on any thread,
// makes the job's code (ROWSTORE_NO_MEMORY for std::bad_alloc); nothing
// escapes to the caller or ends a worker.
#include <memory>
#include <new>

#include "rowstore_internal.h"
#include "worker_pool.h"

namespace vqrowstore_impl {

int run_parallel_items(VqRowStore* store, int64_t count, int64_t barrier, void (*item)(void* arg, int64_t i),
                       void* arg) {
  if (store == nullptr || item == nullptr || count < 0 || count > 0x7FFFFFFF || barrier < 0 || barrier > count)
    return ROWSTORE_BAD_ARGUMENT;
  auto* s = reinterpret_cast<StoreImpl*>(store);
  WorkerPool* pool = count <= 1 || s->threads <= 1 ? nullptr : store_pool(s);
  if (pool != nullptr) return pool->run_affine(count, barrier, item, arg);
  int code = ROWSTORE_OK;
  for (int64_t i = 0; i < count; ++i) {
    const int c = call_guarded([&] { item(arg, i); });
    if (code == ROWSTORE_OK) code = c;
  }
  return code;
}

int hold_store_workers(VqRowStore* store, int32_t on) {
  if (store == nullptr) return ROWSTORE_BAD_ARGUMENT;
  auto* s = reinterpret_cast<StoreImpl*>(store);
  // An item's own jobs run on its thread: a bracket there would only keep
  // the other workers polling for jobs that never come to them.
  if (s->pool && s->pool->inside()) return ROWSTORE_OK;
  if (on != 0) s->held.fetch_add(1, std::memory_order_relaxed);
  else if (s->held.load(std::memory_order_relaxed) > 0) s->held.fetch_sub(1, std::memory_order_relaxed);
  return ROWSTORE_OK;
}

WorkerPool* store_pool(StoreImpl* s) {
  if (s->pool) return s->pool.get();
  if (s->pool_failed) return nullptr;
  try {
    s->pool = std::make_unique<WorkerPool>(s->threads - 1, &s->held);
    s->threads_missing = s->pool->missing();
  } catch (const std::bad_alloc&) {
    s->pool_failed = true;
    s->threads_missing = s->threads - 1;
  }
  return s->pool.get();
}

}  // namespace vqrowstore_impl
