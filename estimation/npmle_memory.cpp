// Blocks of the estimation instance: every block comes zero-filled from the
// instance pool and goes back to it.
#include <cstring>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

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

double npmle_memory_there_is() {
  // Without a way to ask: no bound (nothing is refused).
  double bytes = 1e300;
#if defined(__linux__)
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0) bytes = static_cast<double>(pages) * static_cast<double>(page);
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY && static_cast<double>(as.rlim_cur) < bytes)
    bytes = static_cast<double>(as.rlim_cur);
#endif
  return bytes;
}

bool npmle_is_missing(double v) { return is_host_missing(v); }

double npmle_missing() { return ordinary_missing(); }
