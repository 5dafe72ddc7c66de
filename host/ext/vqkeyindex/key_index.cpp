// The `vqkeyindex` extension: fixed-width text keys to 64-bit numbers, on a
// hash map. The first number added under a key is kept.
#include <new>
#include <string>
#include <unordered_map>

#include "hostif/ext/vqkeyindex.h"

namespace {

struct Index {
  int width;                                     // key width in bytes
  std::unordered_map<std::string, int64_t> map;  // key bytes -> number
};

Index* impl(KeyIndex* k) { return reinterpret_cast<Index*>(k); }

KeyIndex* create(VqKeyIndex*, int key_width) {
  if (key_width <= 0) return nullptr;
  auto* ix = new (std::nothrow) Index{key_width, {}};
  return reinterpret_cast<KeyIndex*>(ix);
}

int add(KeyIndex* index, const char* key, int64_t number) {
  if (index == nullptr || key == nullptr) return VQKI_BAD_ARGUMENT;
  Index* ix = impl(index);
  try {
    auto [it, inserted] = ix->map.emplace(std::string(key, ix->width), number);
    return inserted ? VQKI_OK : VQKI_EXISTS;
  } catch (const std::bad_alloc&) {
    return VQKI_BAD_ARGUMENT;
  }
}

int find(KeyIndex* index, const char* key, int64_t* number) {
  if (index == nullptr || key == nullptr || number == nullptr) return VQKI_BAD_ARGUMENT;
  Index* ix = impl(index);
  auto it = ix->map.find(std::string(key, ix->width));
  if (it == ix->map.end()) return VQKI_NOT_FOUND;
  *number = it->second;
  return VQKI_OK;
}

int64_t count(KeyIndex* index) { return index ? static_cast<int64_t>(impl(index)->map.size()) : 0; }

void destroy(KeyIndex* index) { delete impl(index); }

void release_handle(ExtensionHandle* self) { delete reinterpret_cast<VqKeyIndex*>(self); }

}  // namespace

extern "C" __attribute__((visibility("default"))) ExtensionHandle* vqkeyindex(ExtensionKernel*) {
  auto* h = new (std::nothrow) VqKeyIndex{};
  if (h == nullptr) return nullptr;
  h->base.release = release_handle;
  h->size = sizeof(VqKeyIndex);
  h->create = create;
  h->add = add;
  h->find = find;
  h->count = count;
  h->destroy = destroy;
  return &h->base;
}

// Called by the framework's release: frees the handle that the factory made.
extern "C" __attribute__((visibility("default"))) void vqext_release(ExtensionHandle* self) { release_handle(self); }
