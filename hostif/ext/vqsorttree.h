// Interface of the host extension `vqsorttree`: ordered trees of caller-owned
// nodes keyed by bytes, doubles or 32-bit integers. A node begins with two
// words that belong to the tree; its key sits at the offset given at creation.
#pragma once
#include <cstdint>

#include "hostif/extension_kernel.h"

struct SortTree;  // opaque

inline constexpr int32_t SORTTREE_KEY_BYTES = 1;   // `key_length` bytes, compared as unsigned
inline constexpr int32_t SORTTREE_KEY_INT32 = 3;   // int32_t
inline constexpr int32_t SORTTREE_KEY_DOUBLE = 7;  // double, ordered by <

struct SortTreeParams {
  int32_t version;     // 1
  int32_t key_offset;  // byte offset of the key inside a node (at least 16)
  int32_t key_type;    // SORTTREE_KEY_*
  int32_t key_length;  // bytes of a SORTTREE_KEY_BYTES key; ignored otherwise
};

// The first two words of every node: owned by the tree while the node is
// in it (after clear or destroy they are stale: the tree does not write to
// nodes it has forgotten, which their owner may already have freed).
struct SortTreeLinks {
  void* tree;   // the tree the node is in
  void* spare;  // the node's place in the tree, for next
};

struct VqSortTree {
  ExtensionHandle base;  // framework words (release)
  uint32_t size;         // sizeof(VqSortTree)
  SortTree* (*create)(VqSortTree* handle, const SortTreeParams* params, int, int);
  // The node whose key equals *key, or null.
  void* (*find)(SortTree* tree, const void* key);
  // Inserts the node unless one with an equal key is present; returns the
  // node now in the tree, or null when the tree could not grow (out of
  // memory: the node is not in it).
  void* (*insert)(SortTree* tree, void* node);
  void* (*first)(SortTree* tree);    // smallest key, or null
  void* (*next)(void* node);         // next larger key, or null; only for a node in its tree
  int64_t (*count)(SortTree* tree);  // number of nodes
  void (*clear)(SortTree* tree);     // forgets every node (the caller owns them)
  void (*destroy)(SortTree* tree);
};

extern "C" ExtensionHandle* vqsorttree(ExtensionKernel* kernel);
