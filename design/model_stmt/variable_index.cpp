// Variable indexes of index mode (see variable_index.h). Nodes of 32 bytes:
// the AVL links, a 32-bit key and a 32-bit value; the list indexes live in
// the index pool, the single-member index in the effect pool.
#include "design/model_stmt/variable_index.h"

#include <cstddef>

#include "design/effects/effect_chain.h"
#include "design/model_stmt/member_names.h"
#include "design/model_stmt/model_stmt_context.h"
#include "support/trees/threaded_avl.h"

namespace model_stmt {

namespace {

struct IndexNode {
  AvlNode links;
  int32_t key;    // variable number (list indexes), member code (single-member index)
  int32_t value;  // position in the list, variable number
};
static_assert(sizeof(IndexNode) == 32, "index nodes are 32 bytes");
constexpr size_t kKeyOffset = offsetof(IndexNode, key);

AvlNode** list_root(ModelStatementState* s, int list) {
  return list == 1 ? &s->first_list_index : &s->second_list_index;
}

void enter(AvlNode** root, HostPool* pool, int32_t key, int32_t value) {
  if (pool == nullptr) return;
  auto* node = static_cast<IndexNode*>(pool_alloc_32(pool));
  if (node == nullptr) return;
  node->key = key;
  node->value = value;
  avl_insert_int(root, &node->links, kKeyOffset);  // an equal key keeps the first entry
}

}  // namespace

int32_t indexed_position(ModelStatementState* s, int list, int32_t number) {
  const OptionEntry* e = proc_entry(list);
  if (e == nullptr || e->items == nullptr || e->count <= 0) return -1;
  const auto* items = static_cast<const int32_t*>(e->items);
  AvlNode** root = list_root(s, list);
  // Entries listed since the index last looked (at first: all of them).
  int32_t& indexed = s->indexed_count[list - 1];
  if (indexed > e->count) indexed = e->count;
  for (; indexed < e->count; ++indexed) enter(root, s->index_pool, items[indexed], indexed);
  auto* node = reinterpret_cast<IndexNode*>(avl_find_int(*root, &number, kKeyOffset));
  if (node == nullptr) return -1;
  // A list cut back behind the index's back leaves the entry stale.
  if (node->value >= e->count || items[node->value] != number) {
    avl_delete_int(root, &number, kKeyOffset);
    return -1;
  }
  return node->value;
}

void index_list_variable(ModelStatementState* s, int list, int32_t number, int32_t position) {
  enter(list_root(s, list), s->index_pool, number, position);
  if (s->indexed_count[list - 1] == position) s->indexed_count[list - 1] = position + 1;
}

void index_single_member(ModelStatementState* s, const EffectSpec* e) {
  if (e == nullptr || e->continuous.count + e->crossed.count + e->nested.count != 1) return;
  const bool continuous = e->continuous.count == 1;
  const int32_t code =
      continuous ? e->continuous.codes[0] : (e->crossed.count == 1 ? e->crossed.codes[0] : e->nested.codes[0]);
  const int32_t number = code >= 0 ? list_variable(continuous ? 1 : 2, code) : code;
  enter(&s->single_member_index, s->effect_pool, code, number);
}

void drop_indexed_variables(ModelStatementState* s, int list, int32_t index) {
  for (AvlNode* n = avl_first(s->single_member_index); n != nullptr; n = avl_next(n)) {
    const auto* node = reinterpret_cast<const IndexNode*>(n);
    if (node->key >= index) avl_delete_int(list_root(s, list), &node->value, kKeyOffset);
  }
}

}  // namespace model_stmt
