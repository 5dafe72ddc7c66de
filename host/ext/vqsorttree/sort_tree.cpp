// Ordered trees of caller-owned nodes. The order is kept by a std::map from
// the key to the node; a node's first word points back at its tree and its
// second holds the node's place in the map, so that `next` needs only the
// node and is one step (a walk of n nodes costs O(n), not O(n log n)). Only an insert allocates (lookups compare a
// view of the caller's key), and an insert that cannot is refused with
// null: no exception leaves the extension, on whatever thread it runs.
#include <bit>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "hostif/ext/vqsorttree.h"

namespace {

// A key as the map compares it: one of the three kinds, never mixed in a
// tree; byte keys are viewed, not copied.
struct KeyView {
  int32_t type;
  double d;
  int32_t i;
  std::string_view bytes;
};
bool less(const KeyView& a, const KeyView& b) {
  switch (a.type) {
    case SORTTREE_KEY_DOUBLE:
      return a.d < b.d;
    case SORTTREE_KEY_INT32:
      return a.i < b.i;
    default:
      return a.bytes < b.bytes;  // std::string_view compares as unsigned char
  }
}

// A key as the map keeps it (byte keys copied).
struct Key {
  int32_t type;
  double d;
  int32_t i;
  std::string bytes;
  KeyView view() const { return KeyView{type, d, i, bytes}; }
};

struct KeyLess {
  using is_transparent = void;
  bool operator()(const Key& a, const Key& b) const { return less(a.view(), b.view()); }
  bool operator()(const Key& a, const KeyView& b) const { return less(a.view(), b); }
  bool operator()(const KeyView& a, const Key& b) const { return less(a, b.view()); }
};

using NodeMap = std::map<Key, void*, KeyLess>;
// A map position kept in a node's spare word: it stays valid while the node
// is in the tree (nothing is erased but by clear, which forgets every node).
static_assert(std::is_trivially_copyable_v<NodeMap::iterator> && sizeof(NodeMap::iterator) == sizeof(void*));

void keep_place(void* node, NodeMap::iterator at) {
  static_cast<SortTreeLinks*>(node)->spare = std::bit_cast<void*>(at);
}
NodeMap::iterator place_of(const void* node) {
  return std::bit_cast<NodeMap::iterator>(static_cast<const SortTreeLinks*>(node)->spare);
}

struct TreeImpl {
  SortTreeParams params;
  NodeMap nodes;

  KeyView key_of(const void* key_ptr) const {
    KeyView k{params.key_type, 0.0, 0, {}};
    if (params.key_type == SORTTREE_KEY_DOUBLE) std::memcpy(&k.d, key_ptr, sizeof k.d);
    else if (params.key_type == SORTTREE_KEY_INT32) std::memcpy(&k.i, key_ptr, sizeof k.i);
    else k.bytes = std::string_view(static_cast<const char*>(key_ptr), static_cast<size_t>(params.key_length));
    return k;
  }
  KeyView key_of_node(const void* node) const {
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
  const KeyView k = t->key_of_node(node);
  auto at = t->nodes.lower_bound(k);
  if (at != t->nodes.end() && !less(k, at->first.view())) return at->second;  // an equal key is there
  try {
    at = t->nodes.emplace_hint(at, Key{k.type, k.d, k.i, std::string(k.bytes)}, node);
  } catch (const std::bad_alloc&) {
    return nullptr;  // out of memory: the node is not in the tree
  }
  auto* links = static_cast<SortTreeLinks*>(node);
  links->tree = t;
  keep_place(node, at);
  return at->second;
}

void* first(SortTree* tree) {
  if (tree == nullptr || impl(tree)->nodes.empty()) return nullptr;
  return impl(tree)->nodes.begin()->second;
}

void* next(void* node) {
  if (node == nullptr) return nullptr;
  auto* t = static_cast<TreeImpl*>(static_cast<SortTreeLinks*>(node)->tree);
  if (t == nullptr) return nullptr;
  auto it = std::next(place_of(node));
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
extern "C" __attribute__((visibility("default"))) void vqext_release(ExtensionHandle* self) { release_handle(self); }
