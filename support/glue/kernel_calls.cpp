// Thin calls to the extension kernel: waiting on events, a status item.
#include "support/glue/host_glue.h"
#include "support/host/host_access_kernel.h"

int thread_wait_events(KernelThread* thread, int count, KernelEvent** events, int* signalled, uint8_t flag,
                       int timeout_ms) {
  // The caller's own thread object unless it is null or the kernel itself;
  // then the kernel's current thread; then its default object. A caller's
  // own object serves even without a kernel.
  if (kernel_is(thread)) thread = nullptr;
  if (!thread) thread = kernel_current_thread();
  if (!thread) thread = kernel_default_object();
  if (!thread || !thread->ops || !thread->ops->wait) return static_cast<int>(THREAD_WAIT_NO_OBJECT);
  // Flag 0: any one of the events; otherwise all of them.
  return thread->ops->wait(thread, count, events, signalled, flag, timeout_ms);
}

int query_kernel_item() {
  int value = 0;
  kernel_query_status(33, &value, 0x10000000);
  return value;
}
