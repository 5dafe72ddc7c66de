// Parallel items: a loop over items on the row store's threads in up to two
// stages, for passes that keep no per-block accumulator (each item writes
// its own outputs). Small loops, or a store with one thread, run on the
// caller in item order.
#include <memory>

#include "rowstore_internal.h"
#include "worker_pool.h"

namespace vqrowstore_impl {

int run_parallel_items(VqRowStore* store, int64_t count, int64_t barrier, void (*item)(void* arg, int64_t i),
                       void* arg) {
  if (store == nullptr || item == nullptr || count < 0 || count > 0x7FFFFFFF || barrier < 0 || barrier > count)
    return ROWSTORE_BAD_ARGUMENT;
  auto* s = reinterpret_cast<StoreImpl*>(store);
  if (count <= 1 || s->threads <= 1) {
    for (int64_t i = 0; i < count; ++i) item(arg, i);
    return ROWSTORE_OK;
  }
  if (!s->pool || s->pool->workers() != s->threads - 1) s->pool = std::make_unique<WorkerPool>(s->threads - 1);
  s->pool->run_affine(count, barrier, item, arg);
  return ROWSTORE_OK;
}

}  // namespace vqrowstore_impl
