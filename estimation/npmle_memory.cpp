// Blocks of the estimation instance: every block comes zero-filled from the
// instance pool and goes back to it.
#include <cstring>

#include "estimation/npmle_internal.h"

void* npmle_alloc(NpmleWorkArea* work, size_t bytes) {
  if (work == nullptr || work->pool == nullptr || bytes == 0) return nullptr;
  return work->pool->ops->allocate(work->pool, bytes, KERNEL_POOL_ZERO);
}

void npmle_free(NpmleWorkArea* work, void* block) {
  if (work == nullptr || work->pool == nullptr || block == nullptr) return;
  work->pool->ops->free(work->pool, block);
}

namespace {
constexpr uint64_t kMissingBits = 0xFFFFD10000000000ull;  // '.' of the host
}

bool npmle_is_missing(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits >> 48) == 0xFFFF;
}

double npmle_missing() {
  double d;
  std::memcpy(&d, &kMissingBits, sizeof d);
  return d;
}
