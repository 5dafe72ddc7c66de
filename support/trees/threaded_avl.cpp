// Threaded AVL tree: insertion and deletion along a recorded path with
// rotations that keep the threads (after B. Pfaff, GNU libavl, "tavl").
#include "support/trees/threaded_avl.h"

#include <cstring>

namespace {

constexpr int MAX_PATH = 90;  // deeper than any AVL tree of 2^60 nodes
constexpr uintptr_t THREAD_BIT = 1;
constexpr uintptr_t NO_NODE = 1;  // thread to no node

bool is_thread(uintptr_t link) { return (link & THREAD_BIT) != 0; }
AvlNode* as_node(uintptr_t link) { return reinterpret_cast<AvlNode*>(link & ~THREAD_BIT); }
uintptr_t child_link(AvlNode* n) { return reinterpret_cast<uintptr_t>(n); }
uintptr_t thread_to(AvlNode* n) { return reinterpret_cast<uintptr_t>(n) | THREAD_BIT; }
uintptr_t& link(AvlNode* n, int dir) { return dir ? n->right : n->left; }
int sign(int dir) { return dir ? 1 : -1; }

// Compares a probe key with a node's key.
struct KeyCompare {
  const void* key;  // the probe
  size_t offset;    // key offset inside a node
  size_t length;    // 0: 32-bit integer keys, else byte keys of this length
  int operator()(const AvlNode* n) const {
    const char* node_key = reinterpret_cast<const char*>(n) + offset;
    if (length == 0) {
      int32_t a = *static_cast<const int32_t*>(key), b;
      std::memcpy(&b, node_key, sizeof b);
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    return std::memcmp(key, node_key, length);
  }
};

// Rotation at `a`, heavy on side `dir` by two; returns the new subtree top.
// `a`'s balance and its child's decide single or double rotation. For
// deletion, *shorter tells whether the subtree lost height.
AvlNode* rotate(AvlNode* a, int dir, bool* shorter) {
  AvlNode* b = as_node(link(a, dir));
  int s = sign(dir);
  if (b->balance != -s) {
    // Single rotation: b's inner subtree moves under a.
    uintptr_t inner = link(b, 1 - dir);
    link(a, dir) = is_thread(inner) ? thread_to(b) : inner;
    link(b, 1 - dir) = child_link(a);
    if (b->balance == 0) {  // only after a deletion
      a->balance = static_cast<int16_t>(s);
      b->balance = static_cast<int16_t>(-s);
      *shorter = false;
    } else {
      a->balance = b->balance = 0;
      *shorter = true;
    }
    return b;
  }
  // Double rotation: b's inner child c becomes the top.
  AvlNode* c = as_node(link(b, 1 - dir));
  uintptr_t c_outer = link(c, dir), c_inner = link(c, 1 - dir);
  link(b, 1 - dir) = is_thread(c_outer) ? thread_to(c) : c_outer;
  link(a, dir) = is_thread(c_inner) ? thread_to(c) : c_inner;
  link(c, dir) = child_link(b);
  link(c, 1 - dir) = child_link(a);
  if (c->balance == s) {
    a->balance = static_cast<int16_t>(-s);
    b->balance = 0;
  } else if (c->balance == -s) {
    a->balance = 0;
    b->balance = static_cast<int16_t>(s);
  } else {
    a->balance = b->balance = 0;
  }
  c->balance = 0;
  *shorter = true;
  return c;
}

AvlNode* insert(AvlNode** root, AvlNode* node, const KeyCompare& cmp) {
  if (!*root) {
    node->left = node->right = NO_NODE;
    node->balance = 0;
    *root = node;
    return node;
  }
  // A pseudo-root above the real root lets rotations hang their result in
  // "the parent's link" uniformly.
  AvlNode pseudo{child_link(*root), NO_NODE, 0};
  AvlNode* path[MAX_PATH + 1];
  int dirs[MAX_PATH + 1];
  int k = 0;
  path[k] = &pseudo;
  dirs[k++] = 0;
  AvlNode* p = *root;
  for (;;) {
    int c = cmp(p);
    if (c == 0) return p;
    int dir = c > 0;
    if (k >= MAX_PATH) return nullptr;  // cannot happen in a balanced tree
    path[k] = p;
    dirs[k++] = dir;
    uintptr_t next = link(p, dir);
    if (is_thread(next)) {
      // The new leaf takes p's thread on that side and threads back to p.
      link(node, dir) = next;
      link(node, 1 - dir) = thread_to(p);
      node->balance = 0;
      link(p, dir) = child_link(node);
      break;
    }
    p = as_node(next);
  }
  // Rebalance upward: grow balances until one absorbs the height.
  for (int i = k - 1; i >= 1; --i) {
    AvlNode* a = path[i];
    int s = sign(dirs[i]);
    if (a->balance == 0) {
      a->balance = static_cast<int16_t>(s);
      continue;
    }
    if (a->balance == -s) {
      a->balance = 0;
      break;
    }
    bool shorter;
    AvlNode* top = rotate(a, dirs[i], &shorter);
    link(path[i - 1], dirs[i - 1]) = child_link(top);
    break;
  }
  *root = as_node(pseudo.left);
  return node;
}

AvlNode* find(AvlNode* root, const KeyCompare& cmp) {
  AvlNode* p = root;
  while (p) {
    int c = cmp(p);
    if (c == 0) return p;
    uintptr_t next = link(p, c > 0);
    if (is_thread(next)) return nullptr;
    p = as_node(next);
  }
  return nullptr;
}

// The last node of p's subtree on side `dir` (rightmost for dir 1).
AvlNode* extreme(AvlNode* p, int dir) {
  while (!is_thread(link(p, dir))) p = as_node(link(p, dir));
  return p;
}

AvlNode* remove(AvlNode** root, const KeyCompare& cmp) {
  if (!*root) return nullptr;
  AvlNode pseudo{child_link(*root), NO_NODE, 0};
  AvlNode* path[MAX_PATH + 2];
  int dirs[MAX_PATH + 2];
  int k = 0;
  AvlNode* p = &pseudo;
  int dir = 0;
  // Find the node, recording the path.
  for (;;) {
    path[k] = p;
    dirs[k++] = dir;
    uintptr_t next = link(p, dir);
    if (is_thread(next) || k > MAX_PATH) return nullptr;
    p = as_node(next);
    int c = cmp(p);
    if (c == 0) break;
    dir = c > 0;
  }
  AvlNode* q = path[k - 1];
  int q_dir = dirs[k - 1];
  // Replace from the predecessor's side when p leans left or is level,
  // else from the successor's side.
  int e = p->balance <= 0 ? 0 : 1;
  if (is_thread(link(p, e))) {
    // A leaf (a node with one child always has it on side e): q takes p's thread.
    link(q, q_dir) = link(p, q_dir);
  } else {
    AvlNode* r = as_node(link(p, e));
    if (is_thread(link(r, 1 - e))) {
      // r has no inner child: it takes p's place and p's other side.
      link(r, 1 - e) = link(p, 1 - e);
      // The node next to p on the other side threaded to p; now to r.
      if (!is_thread(link(r, 1 - e))) link(extreme(as_node(link(r, 1 - e)), e), e) = thread_to(r);
      link(q, q_dir) = child_link(r);
      r->balance = p->balance;
      path[k] = r;
      dirs[k++] = e;
    } else {
      // The in-order neighbour s is the innermost node of r's subtree.
      int j = k++;
      AvlNode* s;
      for (;;) {
        path[k] = r;
        dirs[k++] = 1 - e;
        s = as_node(link(r, 1 - e));
        if (is_thread(link(s, 1 - e))) break;
        r = s;
      }
      path[j] = s;
      dirs[j] = e;
      link(r, 1 - e) = is_thread(link(s, e)) ? thread_to(s) : link(s, e);
      link(s, 1 - e) = link(p, 1 - e);
      if (!is_thread(link(p, 1 - e))) link(extreme(as_node(link(p, 1 - e)), e), e) = thread_to(s);
      link(s, e) = link(p, e);
      link(q, q_dir) = child_link(s);
      s->balance = p->balance;
    }
  }
  // Climb: the side in dirs[i] of path[i] lost height.
  for (int i = k - 1; i >= 1; --i) {
    AvlNode* y = path[i];
    int s = sign(dirs[i]);
    if (y->balance == 0) {
      y->balance = static_cast<int16_t>(-s);
      break;
    }
    if (y->balance == s) {
      y->balance = 0;
      continue;
    }
    bool shorter;
    AvlNode* top = rotate(y, 1 - dirs[i], &shorter);
    link(path[i - 1], dirs[i - 1]) = child_link(top);
    if (!shorter) break;
  }
  *root = is_thread(pseudo.left) ? nullptr : as_node(pseudo.left);
  p->left = p->right = 0;
  return p;
}

}  // namespace

AvlNode* avl_insert_int(AvlNode** root, AvlNode* node, size_t key_offset) {
  const void* key = reinterpret_cast<const char*>(node) + key_offset;
  return insert(root, node, KeyCompare{key, key_offset, 0});
}
AvlNode* avl_find_int(AvlNode* root, const int32_t* key, size_t key_offset) {
  return find(root, KeyCompare{key, key_offset, 0});
}
AvlNode* avl_delete_int(AvlNode** root, const int32_t* key, size_t key_offset) {
  return remove(root, KeyCompare{key, key_offset, 0});
}
AvlNode* avl_insert_bytes(AvlNode** root, AvlNode* node, size_t key_offset, size_t key_length) {
  const void* key = reinterpret_cast<const char*>(node) + key_offset;
  return insert(root, node, KeyCompare{key, key_offset, key_length});
}
AvlNode* avl_find_bytes(AvlNode* root, const void* key, size_t key_offset, size_t key_length) {
  return find(root, KeyCompare{key, key_offset, key_length});
}

AvlNode* avl_first(AvlNode* root) {
  if (!root) return nullptr;
  AvlNode* p = root;
  while (p->left > NO_NODE && !is_thread(p->left)) p = as_node(p->left);
  return p;
}

AvlNode* avl_next(AvlNode* node) {
  if (is_thread(node->right)) return node->right == NO_NODE ? nullptr : as_node(node->right);
  AvlNode* p = as_node(node->right);
  while (!is_thread(p->left)) p = as_node(p->left);
  return p;
}
