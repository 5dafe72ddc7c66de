// Factory of vqrowstore: the handle with its operations. The number of worker
// threads (CPUCOUNT) is read from the kernel option "host.cpucount" and may be
// changed later with set_thread_count.
#include <new>

#include "rowstore_internal.h"
#include "worker_pool.h"

namespace vqrowstore_impl {
namespace {

// A larger count is cut to this, not refused. A job then has at most 256 slots, caller included,
// which fits the 9-bit slot field (512) of the pool's call words.
constexpr int32_t kMaxThreads = 256;

// The handle is cast straight back to the store, so the base must sit at the store's own address.
// Deleting joins the workers before the spare blocks are freed.
void release_store(ExtensionHandle* self) { delete reinterpret_cast<StoreImpl*>(self); }

int set_thread_count(VqRowStore* store, int32_t threads) {
  if (store == nullptr || threads < 1) return ROWSTORE_BAD_ARGUMENT;
  auto* s = reinterpret_cast<StoreImpl*>(store);
  s->threads = threads > kMaxThreads ? kMaxThreads : threads;
  // Joins the current workers, so no task may be running. The next parallel task starts a pool of
  // the new size, even if an earlier attempt had failed.
  s->pool.reset();
  s->pool_failed = false;
  s->threads_missing = 0;
  return ROWSTORE_OK;
}

// Until a pool has been started nothing counts as missing, so both numbers are equal. With 8 asked
// and 2 refused, started is 6, the caller included.
int thread_counts(VqRowStore* store, int32_t* asked, int32_t* started) {
  if (store == nullptr || asked == nullptr || started == nullptr) return ROWSTORE_BAD_ARGUMENT;
  const auto* s = reinterpret_cast<StoreImpl*>(store);
  *asked = s->threads;
  *started = s->threads - s->threads_missing;
  return ROWSTORE_OK;
}

// 0 restores the automatic rule. Unlike the thread count, this moves block boundaries and so may
// change the rounding of merged sums.
int set_block_rows(VqRowStore* store, int64_t rows) {
  if (store == nullptr || rows < 0) return ROWSTORE_BAD_ARGUMENT;
  reinterpret_cast<StoreImpl*>(store)->block_rows = rows;
  return ROWSTORE_OK;
}

int32_t read_cpucount(ExtensionKernel* kernel) {
  if (kernel == nullptr || kernel->ops == nullptr || kernel->ops->read_option == nullptr) return 1;
  static const char16_t key[] = u"host.cpucount";
  double value = 0;
  size_t size = sizeof value;
  if (kernel->ops->read_option(kernel, key, sizeof key / sizeof key[0] - 1, KERNEL_OPTION_NUMERIC, &value, &size) != 0)
    return 1;
  // Written as a negation so that NaN also gives 1.
  if (!(value >= 1)) return 1;
  // The cap is tested before the cast, which would be undefined for a huge double. Fractions are
  // dropped: 6.9 gives 6.
  return value > kMaxThreads ? kMaxThreads : static_cast<int32_t>(value);
}

}  // namespace
}  // namespace vqrowstore_impl

extern "C" __attribute__((visibility("default"))) ExtensionHandle* vqrowstore(ExtensionKernel* kernel) {
  using namespace vqrowstore_impl;
  auto* s = new (std::nothrow) StoreImpl;
  if (s == nullptr) return nullptr;
  VqRowStore* ops = &s->ops;
  *ops = VqRowStore{};
  ops->base.release = release_store;
  ops->size = sizeof(VqRowStore);
  fill_table_ops(ops);
  ops->run_task = run_row_task;
  ops->release_result = release_task_result;
  ops->request_stop = request_block_stop;
  ops->block_index = task_block_index;
  ops->set_thread_count = set_thread_count;
  ops->set_block_rows = set_block_rows;
  ops->run_items = run_parallel_items;
  ops->thread_counts = thread_counts;
  ops->hold_workers = hold_store_workers;
  s->threads = read_cpucount(kernel);
  return &ops->base;
}

// The framework releases the extension through this export.
extern "C" __attribute__((visibility("default"))) void vqext_release(ExtensionHandle* self) {
  vqrowstore_impl::release_store(self);
}
