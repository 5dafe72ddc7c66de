// Ordered trees of caller-owned nodes. The order is kept by a std::map from
// the key to the node; a node's first word points back at its tree so that
// `next` needs only the node.
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "hostif/ext/vqsorttree.h"

namespace {

// A key as the map orders it: one of the three kinds, never mixed in a tree.
struct Key {
  int32_t type;
  double d;
  int32_t i;
  std::string bytes;
  bool operator<(const Key& o) const {
    switch (type) {
      case SORTTREE_KEY_DOUBLE: return d < o.d;
      case SORTTREE_KEY_INT32: return i < o.i;
      default: return bytes < o.bytes;  // std::string compares as unsigned char
    }
  }
};

struct TreeImpl {
  SortTreeParams params;
  std::map<Key, void*> nodes;

  Key key_of(const void* key_ptr) const {
    Key k{params.key_type, 0.0, 0, {}};
    if (params.key_type == SORTTREE_KEY_DOUBLE) std::memcpy(&k.d, key_ptr, sizeof k.d);
    else if (params.key_type == SORTTREE_KEY_INT32) std::memcpy(&k.i, key_ptr, sizeof k.i);
    else k.bytes.assign(static_cast<const char*>(key_ptr), static_cast<size_t>(params.key_length));
    return k;
  }
  Key key_of_node(const void* node) const {
    return key_of(static_cast<const unsigned char*>(node) + params.key_offset);
  }
};

SortTree* create(VqSortTree*, const SortTreeParams* params, int, int) {
  if (params == nullptr || params->key_offset < static_cast<int32_t>(sizeof(SortTreeLinks))) return nullptr;
  if (params->key_type != SORTTREE_KEY_DOUBLE && params->key_type != SORTTREE_KEY_INT32 &&
      !(params->key_type == SORTTREE_KEY_BYTES && params->key_length > 0))
    return nullptr;
  auto* t = new (std::nothrow) TreeImpl;
  if (t == nullptr) return nullptr;
  t->params = *params;
  return reinterpret_cast<SortTree*>(t);
}

TreeImpl* impl(SortTree* t) { return reinterpret_cast<TreeImpl*>(t); }

void* find(SortTree* tree, const void* key) {
  if (tree == nullptr || key == nullptr) return nullptr;
  auto it = impl(tree)->nodes.find(impl(tree)->key_of(key));
  return it == impl(tree)->nodes.end() ? nullptr : it->second;
}

void* insert(SortTree* tree, void* node) {
  if (tree == nullptr || node == nullptr) return nullptr;
  TreeImpl* t = impl(tree);
  auto [it, added] = t->nodes.try_emplace(t->key_of_node(node), node);
  if (added) {
    auto* links = static_cast<SortTreeLinks*>(node);
    links->tree = t;
    links->spare = nullptr;
  }
  return it->second;
}

void* first(SortTree* tree) {
  if (tree == nullptr || impl(tree)->nodes.empty()) return nullptr;
  return impl(tree)->nodes.begin()->second;
}

void* next(void* node) {
  if (node == nullptr) return nullptr;
  auto* t = static_cast<TreeImpl*>(static_cast<SortTreeLinks*>(node)->tree);
  if (t == nullptr) return nullptr;
  auto it = t->nodes.upper_bound(t->key_of_node(node));
  return it == t->nodes.end() ? nullptr : it->second;
}

int64_t count(SortTree* tree) { return tree ? static_cast<int64_t>(impl(tree)->nodes.size()) : 0; }

void clear(SortTree* tree) {
  if (tree != nullptr) impl(tree)->nodes.clear();
}

void destroy(SortTree* tree) { delete impl(tree); }

void release_handle(ExtensionHandle* self) { delete reinterpret_cast<VqSortTree*>(self); }

}  // namespace

extern "C" __attribute__((visibility("default"))) ExtensionHandle* vqsorttree(ExtensionKernel*) {
  auto* h = new (std::nothrow) VqSortTree{};
  if (h == nullptr) return nullptr;
  h->base.release = release_handle;
  h->size = sizeof(VqSortTree);
  h->create = create;
  h->find = find;
  h->insert = insert;
  h->first = first;
  h->next = next;
  h->count = count;
  h->clear = clear;
  h->destroy = destroy;
  return &h->base;
}

// The framework releases the extension through this export.
extern "C" __attribute__((visibility("default"))) void vqext_release(ExtensionHandle* self) {
  release_handle(self);
}
