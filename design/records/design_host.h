// The design library's blocks from host pools: the general pool, where
// designs and their tables live, and zero-filled arrays. The host's
// variable and data-set services are reached through
// `support/host/host_access_data.h`.
#pragma once
#include <cstddef>

#include "support/host/host_access.h"

namespace design_host {

// The general pool of the host, where designs and their tables live.
inline HostPool* general_pool() { return g_host->general_pool; }

// Zero-filled block of `count` T from `pool` (HOST_BLOCK_ZEROED).
template <class T>
inline T* alloc_zero(HostPool* pool, size_t count) {
  if (count == 0) return nullptr;
  return static_cast<T*>(host_pool_alloc(pool, sizeof(T) * count, HOST_BLOCK_ZEROED));
}

}  // namespace design_host
