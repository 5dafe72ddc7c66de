// Small tools that the threaded levelization and combination passes share:
// events of the host's extension framework, zero-filled blocks of a worker
// pool, row widths and the character test of a design variable.
#pragma once
#include <cstddef>

#include "design/records/model_design.h"
#include "hostif/extension_kernel.h"
#include "hostif/services/variable_services.h"
#include "support/host/host_access_kernel.h"

namespace levelize_kit {

// Whether an event is set, without waiting; a missing event is not set.
inline bool event_is_set(KernelEvent* e) { return e != nullptr && e->ops->wait(e, 0) == 0; }

// A new manual-reset event, not set.
inline KernelEvent* new_event() { return kernel_create_event(); }

// A zero-filled block of `bytes` from `pool` (null for 0 bytes).
inline void* take(KernelPool* pool, size_t bytes) {
  return bytes == 0 ? nullptr : pool->ops->allocate(pool, bytes, KERNEL_POOL_ZERO);
}

// `n` rounded up to a multiple of 8 (row fields stay 8-byte aligned).
inline int round8(int n) { return (n + 7) & ~7; }

inline bool is_character(const DesignVariable& v) { return v.info != nullptr && v.info->type == HOST_VAR_CHARACTER; }

}  // namespace levelize_kit
