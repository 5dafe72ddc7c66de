// The effect-chain index of index mode: a balanced search tree of the
// chain's effects, so that finding an equal effect takes a descent instead
// of a walk of the whole chain. The tree is ordered by the effects' members
// alone; effect_compare, which also weighs kinds and MODEL marks, is no
// consistent order to descend by (a marked effect is never equal to any
// other, so effects of the same members would scatter over the tree and an
// equal one could lie off the path). Each tree node therefore heads the
// effects of its members in chain order, and a search applies the full
// comparison along that group as the chain walk would. Nodes come from the
// state's index pool and go with it.
#include <algorithm>

#include "design/effects/effect_chain.h"

struct EffectIndexNode {
  EffectIndexNode* left;
  EffectIndexNode* right;
  EffectIndexNode* same;  // the next effect of these members, in chain order
  EffectSpec* effect;
  int32_t height;  // of the subtree (a leaf: 1); not used in group nodes
};

namespace {

int height(const EffectIndexNode* n) { return n ? n->height : 0; }
void update(EffectIndexNode* n) { n->height = 1 + std::max(height(n->left), height(n->right)); }

EffectIndexNode* rotate_right(EffectIndexNode* n) {
  EffectIndexNode* l = n->left;
  n->left = l->right;
  l->right = n;
  update(n);
  update(l);
  return l;
}
EffectIndexNode* rotate_left(EffectIndexNode* n) {
  EffectIndexNode* r = n->right;
  n->right = r->left;
  r->left = n;
  update(n);
  update(r);
  return r;
}

EffectIndexNode* rebalance(EffectIndexNode* n) {
  update(n);
  const int balance = height(n->right) - height(n->left);
  if (balance > 1) {
    if (height(n->right->left) > height(n->right->right)) n->right = rotate_right(n->right);
    return rotate_left(n);
  }
  if (balance < -1) {
    if (height(n->left->right) > height(n->left->left)) n->left = rotate_left(n->left);
    return rotate_right(n);
  }
  return n;
}

EffectIndexNode* new_node(HostPool* pool, EffectSpec* effect) {
  auto* node = static_cast<EffectIndexNode*>(pool_alloc_n(pool, sizeof(EffectIndexNode)));
  if (node != nullptr) *node = EffectIndexNode{nullptr, nullptr, nullptr, effect, 1};
  return node;
}

// Puts `effect` under `at`: at the end of the group of its members when
// there is one, else as a new leaf.
EffectIndexNode* insert(EffectIndexNode* at, HostPool* pool, EffectSpec* effect) {
  if (at == nullptr) return new_node(pool, effect);
  const int order = effect_compare_members(effect, at->effect);
  if (order == 0) {
    EffectIndexNode* last = at;
    while (last->same != nullptr) last = last->same;
    last->same = new_node(pool, effect);
    return at;
  }
  if (order < 0) at->left = insert(at->left, pool, effect);
  else at->right = insert(at->right, pool, effect);
  return rebalance(at);
}

}  // namespace

EffectSpec* effect_index_find(EffectIndexNode* root, const EffectSpec* effect, int number_rule) {
  EffectIndexNode* n = root;
  while (n != nullptr) {
    const int order = effect_compare_members(effect, n->effect);
    if (order == 0) break;
    n = order < 0 ? n->left : n->right;
  }
  for (; n != nullptr; n = n->same) {
    int order = 0;
    effect_compare(effect, n->effect, number_rule, &order);
    if (order == 0) return n->effect;
  }
  return nullptr;
}

void effect_index_insert(EffectIndexNode** root, HostPool* pool, EffectSpec* effect) {
  *root = insert(*root, pool, effect);
}
