// The module's doors to the host's extension kernel (`g_kernel`): extension
// loading, pools, events, threads, options and a status item. Without a
// kernel each answers "not there": null, or a non-zero status. The two
// slots a kernel may leave empty (extension loading, the default object)
// answer the same when they are.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/extension_kernel.h"

// True when the host gave the module an extension kernel.
bool kernel_present();
// True when `object` is the kernel itself (callers without a thread object
// of their own may pass it in place of one).
bool kernel_is(const void* object);

// The extension named `name` (`units` UTF-16 units), or null; its owner
// gives it back through its own `release`.
ExtensionHandle* kernel_load_extension(const char16_t* name, size_t units);

// A new pool of the framework with default options, or null.
KernelPool* kernel_create_pool(const char* name);
// A new manual-reset event, not set, or null.
KernelEvent* kernel_create_event();
// A new thread running `request`, or null.
KernelThread* kernel_create_thread(const ThreadRequest* request);
// The calling thread's object, or null.
KernelThread* kernel_current_thread();
// The kernel's default object for waits, or null.
KernelThread* kernel_default_object();

// Reads text option `key` (UTF-16) into `value`; *size is the room in units
// on entry and the option's length on return. 0 when the option is set.
int kernel_read_text_option(const char16_t* key, size_t key_units, char16_t* value, size_t* size);
// The kernel's status item `item` into *out with `flags`; does nothing
// without a kernel.
void kernel_query_status(int item, int* out, uint32_t flags);
