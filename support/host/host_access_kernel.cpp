// Wrappers of the extension kernel's operations (see host_access_kernel.h).
#include "support/host/host_access_kernel.h"

#include "support/host/host_access.h"

bool kernel_present() { return g_kernel != nullptr; }

bool kernel_is(const void* object) { return object != nullptr && object == static_cast<const void*>(g_kernel); }

ExtensionHandle* kernel_load_extension(const char16_t* name, size_t units) {
  if (g_kernel == nullptr || g_kernel->ops->load_extension == nullptr) return nullptr;
  return g_kernel->ops->load_extension(g_kernel, name, units, 0);
}

KernelPool* kernel_create_pool(const char* name) {
  if (g_kernel == nullptr) return nullptr;
  KernelPoolOptions options{sizeof(KernelPoolOptions), 0, 0};
  return g_kernel->ops->create_pool(g_kernel, &options, nullptr, name);
}

KernelEvent* kernel_create_event() {
  if (g_kernel == nullptr) return nullptr;
  const int initial = 0;
  return g_kernel->ops->create_event(g_kernel, &initial, 0, 0);
}

KernelThread* kernel_create_thread(const ThreadRequest* request) {
  if (g_kernel == nullptr) return nullptr;
  return g_kernel->ops->create_thread(g_kernel, request, 0, 0);
}

KernelThread* kernel_current_thread() {
  return g_kernel != nullptr ? g_kernel->ops->current_thread(g_kernel) : nullptr;
}

KernelThread* kernel_default_object() {
  if (g_kernel == nullptr || g_kernel->ops->default_object == nullptr) return nullptr;
  return g_kernel->ops->default_object(g_kernel);
}

int kernel_read_text_option(const char16_t* key, size_t key_units, char16_t* value, size_t* size) {
  if (g_kernel == nullptr) return 1;
  return g_kernel->ops->read_option(g_kernel, key, key_units, KERNEL_OPTION_TEXT, value, size);
}

void kernel_query_status(int item, int* out, uint32_t flags) {
  if (g_kernel != nullptr) g_kernel->ops->query_status(g_kernel, item, out, flags);
}
