// A memory pool of the host. Blocks go back to the pool they came from; a
// pool is destroyed as a whole, which frees every block still in it.
#pragma once
#include <cstddef>
#include <cstdint>

// Flag bit that asks for a zero-filled block (0x3006, 0x3002, 0x2006 carry it).
inline constexpr uint32_t HOST_POOL_ZERO = 0x2;

// The flag words of the module's ordinary requests: a zero-filled block,
// and the same request with the contents left as they come. The bits other
// than HOST_POOL_ZERO are the platform's own and are passed as it expects.
inline constexpr uint32_t HOST_BLOCK_ZEROED = 0x3006;
inline constexpr uint32_t HOST_BLOCK_UNZEROED = HOST_BLOCK_ZEROED & ~HOST_POOL_ZERO;  // 0x3004
static_assert(HOST_BLOCK_UNZEROED == 0x3004);

struct HostPool;

struct HostPoolOps {
  uint32_t size;                                                                  // sizeof(HostPoolOps)
  void* (*allocate)(HostPool* pool, size_t size, uint32_t flags);                 // block or null
  void (*free)(HostPool* pool, void* block, int reserved, int mode);              // reserved -1, mode 4
  void* (*reallocate)(HostPool* pool, void* block, size_t size, uint32_t flags);  // grown block or null
};

struct HostPool {
  const HostPoolOps* ops;  // the pool's operations (set by the host)
};
