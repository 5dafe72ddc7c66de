// A memory pool of the host. Blocks go back to the pool they came from; a
// pool is destroyed as a whole, which frees every block still in it.
#pragma once
#include <cstddef>
#include <cstdint>

// Flag bit that asks for a zero-filled block (0x3006, 0x3002, 0x2006 carry it).
inline constexpr uint32_t HOST_POOL_ZERO = 0x2;

struct HostPool;

struct HostPoolOps {
  uint32_t size;                                                 // sizeof(HostPoolOps)
  void* (*allocate)(HostPool* pool, size_t size, uint32_t flags); // block or null
  void (*free)(HostPool* pool, void* block, int reserved, int mode); // reserved -1, mode 4
  void* (*reallocate)(HostPool* pool, void* block, size_t size, uint32_t flags); // grown block or null
};

struct HostPool {
  const HostPoolOps* ops;  // the pool's operations (set by the host)
};
