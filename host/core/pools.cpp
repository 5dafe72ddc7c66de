// Pools keep every block in a set, so that a block freed into the wrong pool
// is caught (an internal error, the block is left alone) and destroying the
// pool can free what is left. Out of memory, for a block or for the set's
// own entry, is a null block (on whatever thread asks): no exception leaves
// a pool.
#include "host/core/pools.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <unordered_set>

#include "host/core/log.h"

namespace halvex {
namespace {

std::atomic<long> g_live_pools{0};

struct BlockSet {
  std::mutex mutex;
  std::unordered_set<void*> blocks;
  std::string name;

  void* allocate(size_t size, bool zero) {
    if (size == 0) size = 1;
    void* p = zero ? std::calloc(1, size) : std::malloc(size);
    if (!p) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    try {
      blocks.insert(p);
    } catch (const std::bad_alloc&) {
      std::free(p);
      return nullptr;
    }
    return p;
  }
  void* reallocate(void* block, size_t size) {
    if (!block) return allocate(size, false);
    std::lock_guard<std::mutex> lock(mutex);
    auto it = blocks.find(block);
    if (it == blocks.end()) return nullptr;
    void* p = std::realloc(block, size ? size : 1);
    if (!p) return nullptr;
    if (p != block) {  // the block's entry moves to the new address: no allocation
      auto entry = blocks.extract(it);
      entry.value() = p;
      blocks.insert(std::move(entry));
    }
    return p;
  }
  void release(void* block) {
    if (!block) return;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = blocks.find(block);
    if (it == blocks.end()) {
      log_printf("%%1zInternal error: a block was returned to pool \"%s\", which does not own it.", name.c_str());
      return;
    }
    blocks.erase(it);
    std::free(block);
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    for (void* p : blocks) std::free(p);
    blocks.clear();
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return blocks.size();
  }
};

struct HostPoolImpl {
  HostPool base;  // must stay first: callers hold a HostPool*
  BlockSet set;
};

HostPoolImpl* impl(HostPool* p) { return reinterpret_cast<HostPoolImpl*>(p); }

void* host_allocate(HostPool* pool, size_t size, uint32_t flags) {
  return impl(pool)->set.allocate(size, (flags & HOST_POOL_ZERO) != 0);
}
void host_free(HostPool* pool, void* block, int, int) { impl(pool)->set.release(block); }
void* host_reallocate(HostPool* pool, void* block, size_t size, uint32_t) {
  return impl(pool)->set.reallocate(block, size);
}

const HostPoolOps kHostPoolOps = {sizeof(HostPoolOps), host_allocate, host_free, host_reallocate};

struct KernelPoolImpl {
  KernelPool base;  // must stay first
  BlockSet set;
};

KernelPoolImpl* kimpl(KernelPool* p) { return reinterpret_cast<KernelPoolImpl*>(p); }

void kernel_destroy(KernelPool* pool) {
  if (!pool) return;
  kimpl(pool)->set.clear();
  delete kimpl(pool);
  --g_live_pools;
}
void* kernel_allocate(KernelPool* pool, size_t size, uint32_t flags) {
  return kimpl(pool)->set.allocate(size, (flags & KERNEL_POOL_ZERO) != 0);
}
void kernel_free(KernelPool* pool, void* block) { kimpl(pool)->set.release(block); }

const KernelPoolOps kKernelPoolOps = {sizeof(KernelPoolOps), kernel_destroy, kernel_allocate, kernel_free};

}  // namespace

HostPool* pool_create(size_t, size_t, uint32_t, const char* name) {
  auto* p = new (std::nothrow) HostPoolImpl;
  if (p == nullptr) return nullptr;
  p->base.ops = &kHostPoolOps;
  try {
    p->set.name = name ? name : "host pool";
  } catch (const std::bad_alloc&) {
    delete p;
    return nullptr;
  }
  ++g_live_pools;
  return &p->base;
}

void pool_destroy(HostPool* pool) {
  if (!pool) return;
  impl(pool)->set.clear();
  delete impl(pool);
  --g_live_pools;
}

size_t pool_block_count(HostPool* pool) { return impl(pool)->set.count(); }

KernelPool* kernel_pool_create(const char* name) {
  auto* p = new (std::nothrow) KernelPoolImpl;
  if (p == nullptr) return nullptr;
  p->base.ops = &kKernelPoolOps;
  try {
    p->set.name = name ? name : "kernel pool";
  } catch (const std::bad_alloc&) {
    delete p;
    return nullptr;
  }
  ++g_live_pools;
  return &p->base;
}

size_t kernel_pool_block_count(KernelPool* pool) { return kimpl(pool)->set.count(); }

long live_pool_count() { return g_live_pools.load(); }

}  // namespace halvex
