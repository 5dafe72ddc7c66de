// Height-balanced tree: insertion by Knuth's Algorithm A (The Art of
// Computer Programming, vol. 3, 6.2.3), search, and the ordered walk with
// its own stack.
#include "support/trees/balanced_tree.h"

#include <cstring>

#include "support/glue/pool_alloc.h"
#include "support/host/host_access.h"

namespace {

constexpr int MAX_BALANCED_DEPTH = 128;  // far deeper than any balanced tree in memory

BalancedNode*& child(BalancedNode* n, int dir) { return dir ? n->right : n->left; }

int default_compare(const void* first, const void* second, int key_length, int key_offset) {
  const char* a = static_cast<const char*>(first) + key_offset;
  const char* b = static_cast<const char*>(second) + key_offset;
  if (key_length >= 0) return std::memcmp(a, b, static_cast<size_t>(key_length));
  double x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  double d = x - y;
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

}  // namespace

BalancedNode* ztrebld(BalancedNode** root, BalancedNode* node, int key_length, int key_offset,
                      BalancedCompare compare) {
  if (!compare) compare = default_compare;
  if (!*root) {
    node->left = node->right = nullptr;
    node->balance = 0;
    *root = node;
    return node;
  }
  // Descend to the empty slot; remember the last node with a non-zero
  // balance (the rebalancing point) and the link that holds it.
  BalancedNode** point_link = root;
  BalancedNode* point = *root;
  BalancedNode* p = *root;
  BalancedNode** slot;
  for (;;) {
    int c = compare(node, p, key_length, key_offset);
    if (c == 0) return p;
    int dir = c > 0;
    BalancedNode* next = child(p, dir);
    if (!next) {
      slot = &child(p, dir);
      break;
    }
    if (next->balance != 0) {
      point_link = &child(p, dir);
      point = next;
    }
    p = next;
  }
  node->left = node->right = nullptr;
  node->balance = 0;
  *slot = node;

  // From the rebalancing point down to the new node, compare again. The
  // directions are recorded first and the balances set afterwards, so that
  // an inconsistent comparator (0, or a turn off the path) leaves the tree
  // as it was: the new node is unlinked and no balance has changed.
  int8_t turn[MAX_BALANCED_DEPTH] = {};
  int depth = 0;
  for (BalancedNode* r = point; r != node;) {
    int rc = compare(node, r, key_length, key_offset);
    BalancedNode* next = rc == 0 ? nullptr : child(r, rc > 0);
    if (!next || depth == MAX_BALANCED_DEPTH) {
      *slot = nullptr;
      host_internal_error("ztrebld: invalid compare");
      return nullptr;
    }
    turn[depth++] = static_cast<int8_t>(rc > 0 ? 1 : -1);
    r = next;
  }
  // Nodes strictly below the point lean toward the new node. The point's
  // own balance is read below before it changes.
  int a = turn[0];
  int dir = a > 0;
  BalancedNode* r = child(point, dir);
  for (int i = 1; i < depth; ++i) {
    r->balance = turn[i];
    r = child(r, turn[i] > 0);
  }

  // At the rebalancing point.
  if (point->balance == 0) {
    point->balance = static_cast<int16_t>(a);
  } else if (point->balance == -a) {
    point->balance = 0;
  } else {
    BalancedNode* r = child(point, dir);
    BalancedNode* top;
    if (r->balance == a) {
      // Single rotation.
      child(point, dir) = child(r, 1 - dir);
      child(r, 1 - dir) = point;
      point->balance = r->balance = 0;
      top = r;
    } else {
      // Double rotation about the grandchild q.
      BalancedNode* q = child(r, 1 - dir);
      child(r, 1 - dir) = child(q, dir);
      child(q, dir) = r;
      child(point, dir) = child(q, 1 - dir);
      child(q, 1 - dir) = point;
      point->balance = static_cast<int16_t>(q->balance == a ? -a : 0);
      r->balance = static_cast<int16_t>(q->balance == -a ? a : 0);
      q->balance = 0;
      top = q;
    }
    *point_link = top;
  }
  return node;
}

BalancedNode* ztrefind(BalancedNode** root, const void* probe, int key_length, int key_offset,
                       BalancedCompare compare) {
  if (!compare) compare = default_compare;
  BalancedNode* p = *root;
  while (p) {
    int c = compare(probe, p, key_length, key_offset);
    if (c == 0) return p;
    p = child(p, c > 0);
  }
  return nullptr;
}

namespace {

constexpr int WALK_STACK_SLOTS = 961;  // slot 0 is the base marker
constexpr uint32_t WALK_BLOCK_FLAGS = 0x2004;

// One walk: it stands for the root node (its first words are a node
// header holding the root's real children and balance).
struct WalkBlock {
  BalancedNode header;                    // root's saved left, right and balance
  BalancedNode* stack[WALK_STACK_SLOTS];  // stack[0]: base marker
  BalancedNode** top;                     // current top of the stack
};

BalancedNode* const BASE_MARKER = nullptr;

WalkBlock* walk_of(BalancedNode* root) { return reinterpret_cast<WalkBlock*>(root->left); }

void end_walk(BalancedNode* root) {
  WalkBlock* walk = walk_of(root);
  root->balance = walk->header.balance;
  root->left = walk->header.left;
  pool_free(g_host->general_pool, walk);
}

}  // namespace

BalancedNode* ZTREORD(BalancedNode* root) {
  if (!root) return nullptr;
  WalkBlock* walk;
  BalancedNode* from;
  if (root->balance != BALANCED_WALK_MARK) {
    // First call: the walk block takes the root's place in the descent.
    walk = static_cast<WalkBlock*>(pool_alloc(g_host->general_pool, sizeof(WalkBlock), WALK_BLOCK_FLAGS));
    if (!walk) return nullptr;
    walk->header = *root;
    root->balance = BALANCED_WALK_MARK;
    root->left = reinterpret_cast<BalancedNode*>(walk);
    walk->stack[0] = BASE_MARKER;
    walk->top = &walk->stack[0];
    from = &walk->header;
  } else {
    // Later calls: leave the node returned last and go to its right subtree.
    walk = walk_of(root);
    from = (*walk->top)->right;
    --walk->top;
  }
  // Descend to the leftmost node below `from`, stacking the way.
  for (BalancedNode* n = from; n; n = n->left) {
    if (walk->top == &walk->stack[WALK_STACK_SLOTS - 1]) {
      host_internal_error("ZTREORD: overflow stack");
      end_walk(root);
      return nullptr;
    }
    *++walk->top = n;
  }
  if (walk->top == &walk->stack[0]) {
    end_walk(root);
    return nullptr;
  }
  BalancedNode* n = *walk->top;
  return n == &walk->header ? root : n;
}

void ztrestop(BalancedNode* root) {
  if (root && root->balance == BALANCED_WALK_MARK) end_walk(root);
}
