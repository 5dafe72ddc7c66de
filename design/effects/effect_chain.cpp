// The model's effect chain: every distinct effect once, in order of first
// appearance. effect_chain_add puts a statement's effect on the chain (with
// the statement-variable-mode rules); effect_chain_add_cross does the same
// on a local list while a bar expression is expanded.
#include <cstdio>
#include <string>

#include "design/effects/effect_chain.h"
#include "design/model_stmt/model_stmt_context.h"
#include "hostif/message_ids.h"
#include "support/text/padded_text.h"

namespace {

constexpr int kTraceColumn = 5;

void trace_line(const char* format, const void* p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, p);
  host_log_printf("%s", buf);
}

// True when a statement of the step is named EFFECT (first 6 characters).
bool step_has_effect_statement() {
  ParseContext* p = model_stmt::pc();
  for (const StatementNode* n = p ? p->statements : nullptr; n != nullptr; n = n->next) {
    int len = trimmed_length(n->name, int(sizeof n->name));
    if (len >= 6 && compare_names_nocase(n->name, 6, "EFFECT", 6, nullptr) == 0) return true;
  }
  return false;
}

// Frees the caller's effect, clears its pointer and sets the status.
int refuse(EffectSpec** effect) {
  effect_free(*effect);
  *effect = nullptr;
  if (ParseContext* p = model_stmt::pc()) p->status = STEP_RC_INVALID;
  return CHAIN_ERROR;
}

// The steps both chain routines share. Returns 2 to go on (no result yet).
int search_and_check(EffectSpec** effect, EffectSpec** head, EffectSpec*** tail, EffectSpec** found,
                     EffectIndexNode** index, double* count, bool check_mode, int mode) {
  ModelStatementState* s = model_stmt::state();
  EffectSpec* e = *effect;
  const bool trace = sem_trace_on();
  // The number rule holds unless the statement is a CONTRAST.
  const int number_rule = model_stmt::current_statement_is("CONTRAST", 8) ? 0 : 1;
  if (trace) {
    host_log_printf("%s", "");
    trace_line("ADDEFF: Current effect ptr = *efa    = %12p", e);
    trace_line("ADDEFF: Head ptr           = *efhead = %12p", *head);
    trace_line("ADDEFF: Tail ptr           = *eftail = %12p", *tail);
    host_log_printf("%s", "ADDEFF: Search the effect chain:");
  }
  // Search: a descent of the index in index mode, else the chain in order.
  *found = nullptr;
  const bool indexed = s->index_mode && index != nullptr;
  if (indexed) *found = effect_index_find(*index, e, number_rule);
  if (!s->index_mode) *count = 0;
  for (EffectSpec* c = indexed ? nullptr : *head; c != nullptr; c = c->next) {
    if (trace && !s->index_mode) effect_dump(c, s->action_code);
    if (!s->index_mode) *count += 1;
    int order = 0;
    effect_compare(e, c, number_rule, &order);
    if (order == 0) {
      *found = c;
      break;
    }
  }
  if (*found == nullptr) {
    if (*count >= EFFECT_COUNT_LIMIT) {
      HostMsgArg a = host_arg_int(2147483647);
      host_message(MSGSET_DESIGN, MSG_TOO_MANY_EFFECTS, &a, 1);
      host_step_exit(STEP_RC_INTERNAL, 0);
      return refuse(effect);
    }
    if (trace) {
      const char* text = "New effect -- add it to the effect chain";
      sem_log_at(kTraceColumn, text, int(std::strlen(text)));
      host_log_printf("%s", "");
      effect_dump(e, s->action_code);
    }
    const int members = e->continuous.count + e->crossed.count + e->nested.count;
    if (check_mode && mode == 1 && members > 0) {
      // This statement takes no effects with members.
      std::string_view name = model_stmt::current_statement_name();
      HostMsgArg a = host_arg_text(name.data(), int32_t(name.size()));
      host_message(MSGSET_DESIGN, s->list_selector == 2 ? MSG_EFFECTS_NOT_ALLOWED_CLASS : MSG_EFFECTS_NOT_ALLOWED, &a,
                   1);
      if (OptionEntry* list = model_stmt::selected_list(s->list_selector))
        if (list->count > s->list_size_at_start) list->count = s->list_size_at_start;
      return refuse(effect);
    }
  }
  if (s->effect_required && e->continuous.count > 0 && e->kind == EFFECT_KIND_PLAIN && !step_has_effect_statement()) {
    host_message(MSGSET_DESIGN, MSG_NEEDS_EFFECT_STATEMENT);
    return refuse(effect);
  }
  if (*found != nullptr) {
    if (trace) {
      sem_log_at(kTraceColumn, "Duplicate", 9);
      effect_dump(*found, s->action_code);
    }
    return CHAIN_EXISTS;
  }
  const int members = e->continuous.count + e->crossed.count + e->nested.count;
  if (s->number_option != 0 && members > s->number_option) return CHAIN_EXISTS;  // over the bar limit
  return 2;
}

void append(EffectSpec* e, EffectSpec*** tail, EffectIndexNode** index, double* count) {
  ModelStatementState* s = model_stmt::state();
  if (s->index_mode && index != nullptr && s->index_pool != nullptr) effect_index_insert(index, s->index_pool, e);
  e->next = nullptr;
  **tail = e;
  *tail = &e->next;
  *count += 1;
}

}  // namespace

int effect_chain_add(EffectSpec** effect, EffectSpec** head, EffectSpec*** tail, EffectSpec** found,
                     EffectIndexNode** index, double* count, int mode) {
  if (effect == nullptr || *effect == nullptr || model_stmt::state() == nullptr) return CHAIN_ERROR;
  int rc = search_and_check(effect, head, tail, found, index, count, true, mode);
  if (rc != 2) return rc;
  if (mode != 2) append(*effect, tail, index, count);  // mode 2: new, but kept out of the chain
  *found = *effect;
  return CHAIN_ADDED;
}

int effect_chain_add_cross(EffectSpec** effect, EffectSpec** head, EffectSpec*** tail, EffectSpec** found,
                           EffectIndexNode** index, double* count) {
  if (effect == nullptr || *effect == nullptr || model_stmt::state() == nullptr) return CHAIN_ERROR;
  int rc = search_and_check(effect, head, tail, found, index, count, false, 0);
  if (rc != 2) return rc;
  append(*effect, tail, index, count);
  *found = *effect;
  return CHAIN_ADDED;
}
