// Blocks of the estimation instance: every block comes zero-filled from the
// instance pool and goes back to it.
#include <cstring>

#include "estimation/npmle_internal.h"
#include "hostif/missing_value.h"

void* npmle_alloc(NpmleWorkArea* work, size_t bytes) {
  if (work == nullptr || work->pool == nullptr || bytes == 0) return nullptr;
  return work->pool->ops->allocate(work->pool, bytes, KERNEL_POOL_ZERO);
}

void npmle_free(NpmleWorkArea* work, void* block) {
  if (work == nullptr || work->pool == nullptr || block == nullptr) return;
  work->pool->ops->free(work->pool, block);
}

bool npmle_is_missing(double v) { return is_host_missing(v); }

double npmle_missing() { return ordinary_missing(); }
