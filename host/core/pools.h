// Host memory pools (HostPool) and the framework's kernel pools
// (KernelPool). A block goes back to the pool it came from; destroying a
// pool frees every block still in it. Both kinds are safe to use from
// several threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "hostif/extension_kernel.h"
#include "hostif/host_pool.h"

namespace halvex {

// A new pool, or null when there is no memory for it.
HostPool* pool_create(size_t initial, size_t increment, uint32_t flags, const char* name = nullptr);
void pool_destroy(HostPool* pool);
// Number of live blocks of a pool (tests).
size_t pool_block_count(HostPool* pool);

KernelPool* kernel_pool_create(const char* name);  // null when out of memory
size_t kernel_pool_block_count(KernelPool* pool);
// Count of pools made and not yet destroyed (tests check for leaks).
long live_pool_count();

}  // namespace halvex
