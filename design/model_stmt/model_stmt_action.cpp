// model_stmt_action: the semantic actions of model statements. The host
// parser calls it where a grammar marks an action (kind 39) with an action
// code and a parameter; the actions build one EffectSpec per effect written
// (members, nestings, nestings with values), collect bar expressions and
// list forms, and hand finished effects to the effect chain.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "design/effects/effect_chain.h"
#include "support/host/host_access_design.h"
#include "design/model_stmt/model_stmt_context.h"
#include "design/model_stmt/variable_index.h"
#include "hostif/message_ids.h"
#include "support/host/host_access_parser.h"

namespace {

constexpr int kMaxActionCode = 17;
constexpr int kValueEntry = 9;  // option entry of a nesting's value
constexpr int kModelEffectRow = 4;
constexpr int kPrefixForm = 6;
constexpr int kTokenNameBuffer = 33;
constexpr size_t kIndexPoolBlock = 1024;
constexpr uint32_t kIndexPoolFlags = 6;

bool is_char(const ParserToken* t, char c) { return t && t->length == 1 && t->text && t->text[0] == c; }

// The token after `t`, a one-character ';' skipped.
const ParserToken* peek(const ParserToken* t) {
  const ParserToken* n = host_next_token(host_token_stream(), t, nullptr);
  if (is_char(n, ';')) n = host_next_token(host_token_stream(), n, nullptr);
  return n;
}

void clear_counters(ModelStatementState* s) {
  for (int32_t& c : s->counters) c = 0;
  s->counter_extra = 0;
  s->number_option = 0;
}

void drop_current(ModelStatementState* s) {
  effect_free(s->current);
  s->current = nullptr;
}

// A quoted name literal ('a b'n) loses its quotes and the N.
void unwrap_name_literal(const char*& text, int& length) {
  if (length > 2 && (text[0] == '"' || text[0] == '\'') && text[length - 2] == text[0] &&
      (text[length - 1] == 'N' || text[length - 1] == 'n')) {
    text += 1;
    length -= 3;
  }
}

// Action 1: a crossed or continuous member.
int member(ModelStatementState* s, ParseContext* p, const ParserToken* token) {
  if (s->current == nullptr) return 0;
  int32_t index = 0;
  int kind = 0;
  if (s->current->kind == EFFECT_KIND_RESPONSE) {
    index = parse_response_var(token);
    if (index < 0) return p->status;
    kind = 2;
  } else {
    int32_t code = 0;
    int is_effect = 0;
    const ParserToken* next = peek(token);
    if (is_char(next, ':')) {
      // A name-prefix form: allowed only outside other list forms and not right after '*'.
      s->prefix_token = token;
      bool other_forms = false;
      for (int k = 0; k <= 4; ++k) other_forms = other_forms || s->counters[k] != 0;
      if (other_forms || token == s->after_star) {
        drop_current(s);
        return model_stmt::fail(MSG_PREFIX_NOT_ALLOWED);
      }
      const char* text = token->text;
      int length = token->length;
      unwrap_name_literal(text, length);
      if (p->data_context == nullptr) {
        drop_current(s);
        return model_stmt::fail(MSG_NO_DATA_CONTEXT, nullptr, 0, STEP_RC_INTERNAL);
      }
      int32_t* numbers = nullptr;
      int count = 0;
      if (!expand_variable_list(kPrefixForm, text, length, nullptr, 0, &numbers, &count) || count == 0) {
        p->status = STEP_RC_INVALID;
        drop_current(s);
        return p->status;
      }
      code = numbers[0];  // the whole list is expanded at the end of the effect list
    } else {
      code = parse_effect_var_token(token, nullptr, nullptr, &is_effect);
    }
    if (p->status != 0) {
      drop_current(s);
      return p->status;
    }
    kind = classify_model_var(code, s->statement_var_mode == 2 ? 2 : s->list_selector, &index, is_effect);
  }
  const ParserToken* next = peek(token);
  s->after_star = is_char(next, '*') ? peek(next) : nullptr;
  effect_add_var(index, s->current, kind, nullptr);
  return p->status;
}

// Action 2: a nested member.
int nested_member(ModelStatementState* s, ParseContext* p, const ParserToken* token) {
  if (s->current == nullptr) return 0;
  int32_t index = 0;
  if (s->current->kind == EFFECT_KIND_RESPONSE) {
    index = parse_response_var(token);
    if (index < 0) return p->status;
  } else {
    int is_effect = 0;
    int32_t code = parse_effect_var_token(token, nullptr, nullptr, &is_effect);
    if (p->status != 0) return p->status;
    if (code < -1) {
      // A new variable or an EFFECT name cannot nest.
      char name[kTokenNameBuffer];
      int n = host_token_text(token, name, kTokenNameBuffer, 102);
      if (n < 0) n = kTokenNameBuffer - 1;
      return model_stmt::fail_name(MSG_NESTED_NOT_VARIABLE, name, n);
    }
    int kind = classify_model_var(code, s->list_selector, &index, is_effect);
    if (kind == 1) return model_stmt::fail(MSG_NESTED_CONTINUOUS);
  }
  s->current->number = index;
  effect_add_var(index, s->current, LIST_KIND_NESTED, nullptr);
  return p->status;
}

// Action 3: the value of the nesting just read, A(B='x').
int nested_value(ModelStatementState* s, ParseContext* p) {
  EffectSpec* e = s->current;
  if (e == nullptr) return 0;
  char value[17];
  std::memset(value, ' ', 16);
  const OptionEntry* v = statement_entry(p->current, kValueEntry);
  if (v != nullptr && v->given2 && v->items != nullptr) {
    copy_padded(static_cast<const char*>(v->items), v->count, value, 16);
  } else if (v != nullptr) {
    // A number as the host shows it best in 16 characters, left-aligned.
    // Without the host's formatter there is no text to compare levels
    // with: the statement fails rather than nest on a blank value.
    if (host_format_number(v->number, -16, 99, value) != 0) {
      char text[96];
      std::snprintf(text, sizeof text, "The nested value %.17g could not be formatted.", v->number);
      host_internal_error(text);
      p->status = STEP_RC_INTERNAL;
      return p->status;
    }
  }
  const int32_t code = e->number;
  effect_add_var(code, e, LIST_KIND_NESTED_VALUE, value);
  // The variable is now a nesting with a value, not a plain nesting.
  EffectCodeList& l = e->nested;
  int i = find_int_key(l.codes, l.count, code);
  if (i < l.count) {
    std::memmove(l.codes + i, l.codes + i + 1, sizeof(int32_t) * size_t(l.count - i - 1));
    --l.count;
  }
  return p->status;
}

// Action 4: the end of an effect.
int end_effect(ModelStatementState* s, ParseContext* p) {
  if (s->current == nullptr) return 0;
  if (s->list_selector == 2 && p->statement_row == kModelEffectRow && model_stmt::current_statement_name() == "MODEL")
    s->current->number = EFFECT_NUMBER_MODEL;
  EffectSpec* found = nullptr;
  EffectSpec* e = s->current;
  int rc = effect_chain_add(&s->current, &s->chain_head, &s->chain_tail, &found, &s->chain_index, &s->effect_count,
                            s->statement_var_mode);
  if (rc == CHAIN_ERROR) return p->status;
  if (rc == CHAIN_ADDED) make_effect_name(found);
  else effect_free(e);  // an equal effect exists, or the effect is over the bar limit
  s->current = nullptr;
  if (found != nullptr) {
    const int listed = stmt_add_effect(p->current, p->statement_row, found);
    if (listed != 0) return listed;
  }
  return p->status;
}

void reset_index_pools(ModelStatementState* s, bool remake) {
  if (s->index_pool != nullptr) host_pool_destroy(s->index_pool);
  if (s->effect_pool != nullptr) host_pool_destroy(s->effect_pool);
  s->index_pool = s->effect_pool = nullptr;
  if (remake) {
    host_pool_create_in(&s->index_pool, 0, kIndexPoolBlock, kIndexPoolFlags, host_session_record());
    host_pool_create_in(&s->effect_pool, 0, kIndexPoolBlock, kIndexPoolFlags, host_session_record());
  }
  s->statement_effect_index = nullptr;
  s->chain_index = nullptr;
  s->first_list_index = s->second_list_index = s->single_member_index = nullptr;
  s->indexed_count[0] = s->indexed_count[1] = 0;
}

}  // namespace

int model_stmt_action(void*, const ParserToken* token, const ParserActionRecord* record) {
  ParseContext* p = current_parse_context();
  if (p == nullptr) return 0;
  if (p->status != 0 || p->model_state == nullptr || record == nullptr) return p->status;
  ModelStatementState* s = p->model_state;
  if (!s->effect_names_ready && model_stmt_scan_effect_names() != 0) return p->status;
  s->action_code = record->code;
  if (record->code < 0 || record->code > kMaxActionCode) return 0;
  const int param = record->parameter;
  switch (record->code) {
    case MODEL_ACTION_BEGIN_EFFECT:
      if (s->index_mode) {
        if (s->effect_pool != nullptr) host_pool_destroy(s->effect_pool);
        s->effect_pool = nullptr;
        host_pool_create_in(&s->effect_pool, 0, kIndexPoolBlock, kIndexPoolFlags, host_session_record());
        s->single_member_index = nullptr;
      }
      s->current = effect_new(s);
      return 0;
    case MODEL_ACTION_MEMBER:
      return member(s, p, token);
    case MODEL_ACTION_NESTED:
      return nested_member(s, p, token);
    case MODEL_ACTION_NESTED_VALUE:
      return nested_value(s, p);
    case MODEL_ACTION_END_EFFECT:
      return end_effect(s, p);
    case MODEL_ACTION_BAR:
      if (s->current == nullptr) return 0;
      if (s->bar_head == nullptr) clear_counters(s);
      s->current->next = nullptr;
      *s->bar_tail = s->current;
      s->bar_tail = &s->current->next;
      if (sem_trace_on()) effect_dump(s->current, s->action_code);
      if (s->index_mode) model_stmt::index_single_member(s, s->current);
      s->current = nullptr;
      return 0;
    case MODEL_ACTION_END_LIST:
      return model_stmt_end_list();
    case MODEL_ACTION_STATEMENT_START: {
      s->statement_var_mode = param;
      const OptionEntry* list = model_stmt::selected_list(s->list_selector);
      s->list_size_at_start = list ? list->count : 0;
      return 0;
    }
    case MODEL_ACTION_EFFECT_REQUIRED:
      s->effect_required = param;
      return 0;
    case MODEL_ACTION_KIND:
      if (s->current != nullptr) s->current->kind = param;
      return 0;
    case MODEL_ACTION_LIST_FORM:
      if (s->bar_head == nullptr) clear_counters(s);
      if (param >= 0 && param < 8) s->counters[param] += 1;
      return 0;
    case MODEL_ACTION_CLASS_STATEMENT:
      // A CLASS (or DIRECT) statement may not follow effects.
      if (s->chain_head != nullptr) {
        const char* what = s->factors_entry ? "FACTORS" : (s->list_selector == 1 ? "CLASS" : "DIRECT");
        HostMsgArg arg = host_arg_text(what);
        return model_stmt::fail(MSG_STATEMENT_AFTER_EFFECTS, &arg, 1);
      }
      return 0;
    case MODEL_ACTION_NUMBER: {
      double v = host_token_number(token);
      s->number_option = std::isfinite(v) ? int32_t(std::trunc(v)) : 0;
      bool any = false;
      for (int32_t c : s->counters) any = any || c != 0;
      if (!any) {
        host_message(MSGSET_DESIGN, MSG_NUMBER_WITHOUT_OPTION);  // a warning: the status is kept
        s->number_option = 0;
      }
      return 0;
    }
    case MODEL_ACTION_FACTORS:
      s->factors_entry = param;
      return 0;
    case MODEL_ACTION_EFFECT_STATEMENT:
      if (s->chain_head != nullptr) {
        HostMsgArg arg = host_arg_text("EFFECT");
        return model_stmt::fail(MSG_STATEMENT_AFTER_EFFECTS, &arg, 1);
      }
      return 0;
    case MODEL_ACTION_INDEX_ON:
      s->index_mode = 1;
      reset_index_pools(s, true);
      return 0;
    case MODEL_ACTION_INDEX_OFF:
      reset_index_pools(s, false);
      s->index_mode = 0;
      return 0;
    default:
      return 0;
  }
}
