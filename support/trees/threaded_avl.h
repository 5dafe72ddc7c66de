// Threaded AVL tree over caller-owned nodes. A link whose lowest bit is 1 is
// a thread: the left thread points to the in-order predecessor, the right
// one to the successor; the value 1 is a thread to no node (the ends).
#pragma once
#include <cstddef>
#include <cstdint>

// Header at the start of every node of a threaded AVL tree.
struct AvlNode {
  uintptr_t left;   // left child, or thread (bit 0 set) to the predecessor
  uintptr_t right;  // right child, or thread (bit 0 set) to the successor
  int16_t balance;  // -1 left subtree one higher, 0 equal, +1 right one higher
};

// Keys: a 32-bit signed integer at `key_offset` bytes from the node start.
AvlNode* avl_insert_int(AvlNode** root, AvlNode* node, size_t key_offset);
AvlNode* avl_find_int(AvlNode* root, const int32_t* key, size_t key_offset);
AvlNode* avl_delete_int(AvlNode** root, const int32_t* key, size_t key_offset);
// Keys: `key_length` bytes at `key_offset`, compared as unsigned bytes.
AvlNode* avl_insert_bytes(AvlNode** root, AvlNode* node, size_t key_offset, size_t key_length);
AvlNode* avl_find_bytes(AvlNode* root, const void* key, size_t key_offset, size_t key_length);

// Leftmost node (null for an empty tree); in-order successor (null after the last).
AvlNode* avl_first(AvlNode* root);
AvlNode* avl_next(AvlNode* node);
