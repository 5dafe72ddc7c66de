// Exports of vqnpmle: the kernel hand-over (vqextent, vqextver), the factory
// `vqnpmle` that makes the extension object, and the object's operations.
#include <cstring>

#include "estimation/npmle_internal.h"

ExtensionKernel* g_npmle_kernel = nullptr;

namespace {

// "VQNPMLE" + blank + 28 characters naming the estimation.
constexpr char kDescription[] = "VQNPMLE Interval-censored estimation";
static_assert(sizeof kDescription - 1 == 36);

int factory_query_version(NpmleExtension*, uint64_t* a, uint64_t* b, uint64_t* c) {
  if (a) *a = 5;
  if (b) *b = 1;
  if (c) *c = 1;
  return 0;
}

int factory_query_level(NpmleExtension*, uint64_t* a, uint64_t* b, uint64_t* c) {
  if (a) *a = 1;
  if (b) *b = 0;
  if (c) *c = 0;
  return 0;
}

int release_object_pool(NpmleExtension* self) {
  if (self != nullptr && self->pool != nullptr) {
    KernelPool* pool = self->pool;
    pool->ops->destroy(pool);  // the object lives in this pool
  }
  return 0;
}

void release_extension(ExtensionHandle* self) { release_object_pool(reinterpret_cast<NpmleExtension*>(self)); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int vqextent(ExtensionKernel* kernel) {
  g_npmle_kernel = kernel;
  return 0;
}

__attribute__((visibility("default"))) int vqextver(ExtensionKernel* kernel, uint64_t* a, uint64_t* b) {
  if (a) *a = 5;
  if (b) *b = 1;
  g_npmle_kernel = kernel;
  return 0;
}

// The framework releases an extension through this export.
__attribute__((visibility("default"))) void vqext_release(ExtensionHandle* self) { release_extension(self); }

// The first argument is not used by the object; a framework that calls the
// factory with its kernel there (before any vqextent) hands the kernel over.
__attribute__((visibility("default"))) ExtensionHandle* vqnpmle(void* ignored, KernelPool* parent) {
  if (g_npmle_kernel == nullptr && ignored != nullptr) g_npmle_kernel = static_cast<ExtensionKernel*>(ignored);
  ExtensionKernel* k = g_npmle_kernel;
  if (k == nullptr) return nullptr;
  KernelPoolOptions options{};  // all zero
  KernelPool* pool = k->ops->create_pool(k, &options, parent, "npmle pool");
  if (pool == nullptr) return nullptr;
  auto* self = static_cast<NpmleExtension*>(pool->ops->allocate(pool, sizeof(NpmleExtension), KERNEL_POOL_ZERO));
  if (self == nullptr) {
    pool->ops->destroy(pool);
    return nullptr;
  }
  self->base.release = release_extension;
  self->factory_query_version = factory_query_version;
  self->factory_query_level = factory_query_level;
  self->release_object_pool = release_object_pool;
  std::memcpy(self->description, kDescription, sizeof self->description);
  self->pool = pool;
  self->instance_create = npmle_instance_create;
  return &self->base;
}

}  // extern "C"
