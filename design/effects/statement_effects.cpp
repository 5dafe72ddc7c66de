// stmt_add_effect: the effect list of a statement, kept in the option entry
// at the statement's grammar row as an array of EffectSpec pointers (count,
// capacity 10 then doubling). In index mode the statement-effect index
// (an AVL tree keyed by the EffectSpec pointer) keeps any effect from being
// listed twice in the step.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "design/effects/effect_chain.h"
#include "design/model_stmt/model_stmt_context.h"
#include "hostif/message_ids.h"
#include "support/trees/threaded_avl.h"

namespace {

constexpr int32_t kFirstCapacity = 10;
constexpr int kModelEffectRow = 4;

// A node of the statement-effect index (32 bytes from the index pool).
struct StatementEffectNode {
  AvlNode links;       // AVL links and balance
  EffectSpec* effect;  // the key: the effect's address
};
static_assert(sizeof(StatementEffectNode) == 32, "index nodes are 32 bytes");
constexpr size_t kKeyOffset = offsetof(StatementEffectNode, effect);
constexpr size_t kKeyLength = sizeof(EffectSpec*);

// Statements that may list the same effect more than once.
bool repeats_allowed(const StatementNode* s) {
  if (s == nullptr) return false;
  return std::memcmp(s->name, "CONTRAST", 8) == 0 || std::memcmp(s->name, "ESTIMATE", 8) == 0 ||
         std::memcmp(s->name, "SLICE", 5) == 0 || std::memcmp(s->name, "RESTRICT", 8) == 0 ||
         std::memcmp(s->name, "TEST", 4) == 0;
}

bool grow(OptionEntry* list) {
  int32_t cap = effect_list_capacity(list);
  if (list->count < cap) return true;
  int32_t ncap = cap ? 2 * cap : kFirstCapacity;
  auto* items = static_cast<EffectSpec**>(pool_alloc_n(g_host->general_pool, sizeof(EffectSpec*) * size_t(ncap)));
  if (items == nullptr) return false;
  if (list->items != nullptr && list->count > 0) {
    std::memcpy(items, list->items, sizeof(EffectSpec*) * size_t(list->count));
    host_pool_free(g_host->general_pool, list->items);
  }
  list->items = items;
  effect_list_set_capacity(list, ncap);
  return true;
}

}  // namespace

int stmt_add_effect(StatementNode* statement, int row, EffectSpec* effect) {
  ModelStatementState* s = model_stmt::state();
  OptionEntry* list = statement_entry(statement, row);
  if (s == nullptr || list == nullptr || effect == nullptr) return 0;
  // A MODEL effect whose crossing does not span the second list is marked.
  if (s->list_selector == 2 && row == kModelEffectRow && statement != nullptr &&
      model_stmt::statement_name(statement) == "MODEL") {
    const OptionEntry* second = model_stmt::proc_entry(2);
    if (effect->crossed.count != (second ? second->count : 0)) effect->number = EFFECT_NUMBER_MODEL_SHORT;
  }
  if (list->list_mode != OPTION_LIST_EFFECTS) {
    // First effect of this entry: start an empty list.
    list->number = 0;
    list->items = nullptr;
    list->list_mode = OPTION_LIST_EFFECTS;
  }
  // Repeats.
  if (s->index_mode) {
    if (avl_find_bytes(s->statement_effect_index, &effect, kKeyOffset, kKeyLength) != nullptr) return 0;
  } else if (!repeats_allowed(statement)) {
    auto** items = static_cast<EffectSpec**>(list->items);
    for (int i = 0; i < list->count; ++i)
      if (items[i] == effect) return 0;
  }
  if (list->count >= 2147483647) {
    HostMsgArg a = host_arg_int(2147483647);
    host_message(MSGSET_DESIGN, MSG_TOO_MANY_EFFECTS, &a, 1);
    host_step_exit(STEP_RC_INTERNAL, 0);
    return STEP_RC_INTERNAL;
  }
  if (!grow(list)) {
    // The statement would go on without this effect: fail it instead.
    const std::string_view name = model_stmt::statement_name(statement);
    host_log_printf("%%1zThere is not enough memory to list an effect of the %.*s statement.",
                    static_cast<int>(name.size()), name.data());
    if (ParseContext* p = model_stmt::pc()) p->status = STEP_RC_NO_MEMORY;
    return STEP_RC_NO_MEMORY;
  }
  static_cast<EffectSpec**>(list->items)[list->count++] = effect;
  list->given = 1;
  if (s->index_mode && s->index_pool != nullptr) {
    auto* node = static_cast<StatementEffectNode*>(pool_alloc_32(s->index_pool));
    if (node != nullptr) {
      node->effect = effect;
      avl_insert_bytes(&s->statement_effect_index, &node->links, kKeyOffset, kKeyLength);
    }
  }
  return 0;
}
