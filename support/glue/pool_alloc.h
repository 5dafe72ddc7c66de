// Allocation from a host pool.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/host_pool.h"

// A block from `pool` (flag bit 0x2: zero-filled), or null.
void* pool_alloc(HostPool* pool, size_t size, uint32_t flags);
// Returns `block` to its pool; returns null for the caller to store.
void* pool_free(HostPool* pool, void* block);
