// Thin calls to the extension kernel: waiting on events, a status item.
#include "support/glue/host_glue.h"
#include "support/host_access.h"

int thread_wait_events(KernelThread* thread, int count, KernelEvent** events, int* signalled, uint8_t flag,
                       int timeout_ms) {
  // The kernel's threads offer no wait of their own in this framework: the
  // events are waited on one by one, each with the full timeout.
  // A thread object of the caller's own is used even without a kernel; only
  // in its absence is the kernel asked for its current thread.
  if (reinterpret_cast<void*>(thread) == reinterpret_cast<void*>(g_kernel)) thread = nullptr;
  if (!thread && g_kernel) thread = g_kernel->ops->current_thread(g_kernel);
  if (!thread) return static_cast<int>(THREAD_WAIT_NO_OBJECT);
  int result = 0;
  for (int i = 0; i < count; ++i) {
    result = events[i]->ops->wait(events[i], timeout_ms);
    if (result != 0) return result;
    if (signalled) *signalled = i;
    if (!flag) break;  // any one event suffices
  }
  return result;
}

int query_kernel_item() {
  int value = 0;
  if (g_kernel) g_kernel->ops->query_status(g_kernel, 33, &value, 0x10000000);
  return value;
}
