// Height-balanced binary tree with a caller-supplied comparator, and its
// ordered walk. The header layout is shared with the host's tree service,
// which links the nodes in key order through their first field.
#pragma once
#include <cstdint>

// Header at the start of every node of a balanced tree.
struct BalancedNode {
  BalancedNode* left;   // left child, or null
  BalancedNode* right;  // right child, or null
  int16_t balance;      // -1, 0, +1; 17 in the root while a walk is in progress
};

// Balance value of a root under an ordered walk.
inline constexpr int16_t BALANCED_WALK_MARK = 17;

// Compares two nodes: negative, 0 or positive. Called as (first, second,
// key length, key offset).
typedef int (*BalancedCompare)(const void* first, const void* second, int key_length, int key_offset);

// Inserts `node`. Without a comparator a positive key length compares that
// many unsigned bytes at the key offset, a negative one the doubles there.
// Returns the node, the equal node already in the tree, or null after an
// inconsistent comparison (reported as an internal error).
BalancedNode* ztrebld(BalancedNode** root, BalancedNode* node, int key_length, int key_offset, BalancedCompare compare);
// The node equal to `probe`, or null.
BalancedNode* ztrefind(BalancedNode** root, const void* probe, int key_length, int key_offset, BalancedCompare compare);
// Ordered walk: each call gives the next node in ascending order; null ends
// the walk (the first call starts one). The tree must not change during it.
BalancedNode* ZTREORD(BalancedNode* root);
// Ends a walk early.
void ztrestop(BalancedNode* root);
