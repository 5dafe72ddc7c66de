// Allocation from a host pool through the pool's own operations.
#include "support/glue/pool_alloc.h"

void* pool_alloc(HostPool* pool, size_t size, uint32_t flags) {
  if (!pool) return nullptr;
  return pool->ops->allocate(pool, size, flags);
}

void* pool_free(HostPool* pool, void* block) {
  if (pool && block) pool->ops->free(pool, block, -1, 4);
  return nullptr;
}
