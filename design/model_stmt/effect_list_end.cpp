// The end of an effect list (action 6): a pending bar expression is
// expanded; a list form (a-b, a--b, a:, _NUMERIC_, ...) becomes one
// one-member effect per variable it names. Then, under list selector 1, the
// continuous list may not have gained a character variable.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "design/effects/effect_chain.h"
#include "design/model_stmt/member_names.h"
#include "design/model_stmt/model_stmt_context.h"
#include "design/model_stmt/variable_index.h"
#include "design/model_stmt/name_equal.h"
#include "hostif/message_ids.h"

namespace {

constexpr int kPrefixCounter = 5;
constexpr int kNameColumn = 50;

// Names a1..a3 of a numbered range "a1-a3"; false when it is not one.
bool numbered_names(std::string_view first, std::string_view last, std::vector<std::string>& out) {
  auto split = [](std::string_view n, std::string_view& stem, long& k) {
    size_t d = n.size();
    while (d > 0 && n[d - 1] >= '0' && n[d - 1] <= '9') --d;
    if (d == n.size() || n.size() - d > 9) return false;
    stem = n.substr(0, d);
    k = std::stol(std::string(n.substr(d)));
    return true;
  };
  std::string_view s1, s2;
  long k1 = 0, k2 = 0;
  if (!split(first, s1, k1) || !split(last, s2, k2) ||
      !model_stmt::names_equal(s1.data(), int(s1.size()), s2.data(), int(s2.size())) || k2 < k1)
    return false;
  for (long k = k1; k <= k2; ++k) out.push_back(std::string(s1) + std::to_string(k));
  return true;
}

void free_bar_list(ModelStatementState* s) {
  for (EffectSpec* e = s->bar_head; e != nullptr;) {
    EffectSpec* n = e->next;
    effect_free(e);
    e = n;
  }
  s->bar_head = nullptr;
  s->bar_tail = &s->bar_head;
}

void clear_counters(ModelStatementState* s) {
  for (int32_t& c : s->counters) c = 0;
  s->counter_extra = 0;
  s->number_option = 0;
}

// A variable added to the first list since the statement began may not be
// a character variable.
int check_first_list(ModelStatementState* s) {
  OptionEntry* list = model_stmt::proc_entry(1);
  if (s->list_selector != 1 || list == nullptr || list->items == nullptr) return 0;
  for (int i = s->list_size_at_start; i < list->count; ++i) {
    HostVarInfo* info = model_stmt::variable_info(static_cast<const int32_t*>(list->items)[i]);
    if (info != nullptr && info->type == HOST_VAR_CHARACTER) {
      list->count = s->list_size_at_start;
      return model_stmt::fail_name(MSG_CHAR_AS_CONTINUOUS, info->name, info->name_length);
    }
  }
  return 0;
}

// The codes a list form names.
bool list_codes(ModelStatementState* s, ParseContext* p, int form, std::string_view first, std::string_view last,
                std::vector<int32_t>& codes) {
  if (s->factors_entry && form == 2) {
    // a--b: the range of FACTORS positions.
    int is_effect = 0;
    int32_t a = resolve_effect_var(nullptr, first.data(), int(first.size()), &is_effect);
    if (p->status != 0) return false;
    int32_t b = resolve_effect_var(nullptr, last.data(), int(last.size()), &is_effect);
    if (p->status != 0) return false;
    if (b < a) {
      model_stmt::fail(MSG_VARIABLE_RANGE_REVERSED);
      return false;
    }
    for (int32_t k = a; k <= b; ++k) codes.push_back(k);
    return true;
  }
  if ((s->factors_entry || s->new_vars_allowed) && form == 1) {
    // a1-a3 by name: each name is resolved on its own.
    std::vector<std::string> names;
    if (!numbered_names(first, last, names)) {
      if (s->factors_entry) model_stmt::fail_name(MSG_NOT_FACTORS_NAME, last.data(), int(last.size()));
      else model_stmt::fail(MSG_VARIABLE_RANGE_REVERSED);
      return false;
    }
    for (const std::string& n : names) {
      int is_effect = 0;
      int32_t c = resolve_effect_var(nullptr, n.data(), int(n.size()), &is_effect);
      if (p->status != 0) return false;
      codes.push_back(c);
    }
    return true;
  }
  if (p->data_context == nullptr) {
    model_stmt::fail(MSG_NO_DATA_CONTEXT, nullptr, 0, STEP_RC_INTERNAL);
    return false;
  }
  int32_t* numbers = nullptr;
  int count = 0;
  if (!expand_variable_list(form + 1, first.data(), int(first.size()), last.data(), int(last.size()), &numbers,
                            &count)) {
    if (p->status == 0) p->status = STEP_RC_INVALID;
    return false;
  }
  codes.assign(numbers, numbers + count);
  return true;
}

}  // namespace

int add_effect(EffectSpec* effect, int32_t code, void*) {
  ModelStatementState* s = model_stmt::state();
  ParseContext* p = model_stmt::pc();
  EffectSpec* item = effect;
  int rc = effect_chain_add(&item, &s->chain_head, &s->chain_tail, &s->current, &s->chain_index, &s->effect_count,
                            s->statement_var_mode);
  if (rc == CHAIN_ERROR) return -1;
  EffectSpec* found = s->current;
  if (rc == CHAIN_ADDED) {
    if (code == -1) {
      make_effect_name(found);
    } else {
      // The variable's own name.
      std::string_view name;
      if (code <= -2 && code > EFFECT_CODE_STATEMENT_BASE) name = model_stmt::member_name(found, code, true);
      else if (s->factors_entry) name = model_stmt::name_list_item(model_stmt::proc_entry(s->factors_entry), code);
      else if (HostVarInfo* info = model_stmt::variable_info(code)) name = {info->name, size_t(info->name_length)};
      char* buffer = static_cast<char*>(host_pool_alloc(g_host->general_pool, name.size() + 1, HOST_BLOCK_ZEROED));
      if (buffer != nullptr) {
        std::memcpy(buffer, name.data(), name.size());
        found->name = buffer;
        found->name_length = uint32_t(name.size());
      }
    }
  } else if (found != nullptr && found->kind == EFFECT_KIND_RESPONSE) {
    make_effect_name(found);
  }
  const int listed = found != nullptr ? stmt_add_effect(p->current, p->statement_row, found) : 0;
  s->current = nullptr;
  if (listed != 0 || p->status != 0) return -1;
  if (sem_trace_on() && found != nullptr && found->name_length != 0xFFFFFFFFu)
    sem_log_at(kNameColumn, found->name, int(found->name_length));
  return rc;
}

void effect_drop_var(EffectSpec* effect, int32_t* code, int32_t* index) {
  ModelStatementState* s = model_stmt::state();
  for (const EffectSpec* e = s->chain_head; e != nullptr; e = e->next) {
    if (e == effect) continue;
    const EffectCodeList& l = s->list_selector == 1 ? e->continuous : e->crossed;
    if (find_int_key(l.codes, l.count, *code) < l.count) return;  // still in use
  }
  OptionEntry* list = model_stmt::selected_list(s->list_selector);
  if (list != nullptr && *index >= 0 && *index < list->count) list->count = *index;
  if (s->index_mode) model_stmt::drop_indexed_variables(s, s->list_selector, *index);
}

int effect_var_name(EffectSpec* effect, const char** name, int* length, int32_t* number, int32_t* code) {
  ModelStatementState* s = model_stmt::state();
  if (effect->continuous.count + effect->crossed.count + effect->nested.count > 1) {
    model_stmt::fail(MSG_NOT_SINGLE_VARIABLE);
    return 0;
  }
  const bool continuous = effect->continuous.count > 0;
  const EffectCodeList& l = continuous ? effect->continuous : effect->crossed;
  if (l.count == 0) {
    model_stmt::fail(MSG_NOT_SINGLE_VARIABLE);
    return 0;
  }
  *code = l.codes[0];
  if (s->factors_entry) {
    std::string_view n = model_stmt::name_list_item(model_stmt::proc_entry(s->factors_entry), *code);
    *name = n.data();
    *length = int(n.size());
    *number = *code;
    return 2;
  }
  if (*code <= EFFECT_CODE_STATEMENT_BASE) {
    model_stmt::fail(MSG_BAD_LIST_FORM);
    host_step_exit(STEP_RC_INVALID, 0);
    return 0;
  }
  if (*code < 0) {
    std::string_view n = model_stmt::member_name(effect, *code, true);
    *name = n.data();
    *length = int(n.size());
    *number = *code;
    return 5;
  }
  *number = model_stmt::list_variable(continuous ? 1 : 2, *code);
  HostVarInfo* info = model_stmt::variable_info(*number);
  if (info == nullptr) {
    model_stmt::fail(MSG_NOT_SINGLE_VARIABLE);
    return 0;
  }
  *name = info->name;
  *length = info->name_length;
  return continuous ? 1 : 2;
}

int model_stmt_end_list() {
  ModelStatementState* s = model_stmt::state();
  ParseContext* p = model_stmt::pc();
  int sum = 0;
  for (int32_t c : s->counters) sum += c;
  if (sum == s->counters[0]) {
    // No list form: the bar expression (nothing when every effect ended on its own).
    if (s->bar_head != nullptr && add_cross_effects() < 0) return p->status ? int(p->status) : int(STEP_RC_INVALID);
  } else {
    int form = 0;
    for (int k = 1; k < 8; ++k)
      if (s->counters[k] == 1) form = k;
    if (sum != 1 || form == 0) {
      free_bar_list(s);
      return model_stmt::fail(MSG_BAD_LIST_FORM);
    }
    std::string first, last;
    if (form <= 4) {
      // The ends: the first two effects of the bar list, one variable each.
      // Both names are read before either end leaves the selected list.
      EffectSpec* ends[2] = {s->bar_head, s->bar_head ? s->bar_head->next : nullptr};
      std::string* texts[2] = {&first, &last};
      int kinds[2] = {0, 0};
      int32_t end_codes[2] = {0, 0};
      for (int k = 0; k < 2; ++k) {
        if (ends[k] == nullptr) {
          free_bar_list(s);
          return model_stmt::fail(MSG_NOT_SINGLE_VARIABLE);
        }
        const char* n = nullptr;
        int len = 0;
        int32_t number = 0;
        kinds[k] = effect_var_name(ends[k], &n, &len, &number, &end_codes[k]);
        if (kinds[k] == 0) {
          free_bar_list(s);
          return p->status;
        }
        texts[k]->assign(n, size_t(len));
      }
      for (int k = 1; k >= 0; --k)
        if (kinds[k] == s->list_selector) effect_drop_var(ends[k], &end_codes[k], &end_codes[k]);
      free_bar_list(s);
    } else if (form == kPrefixCounter) {
      if (s->prefix_token == nullptr) {
        free_bar_list(s);
        return model_stmt::fail(MSG_PREFIX_NOT_ALLOWED);
      }
      const char* text = s->prefix_token->text;
      int length = s->prefix_token->length;
      if (length > 2 && (text[0] == '"' || text[0] == '\'') && text[length - 2] == text[0] &&
          (text[length - 1] == 'N' || text[length - 1] == 'n')) {
        text += 1;
        length -= 3;
      }
      first.assign(text, size_t(length));
      s->prefix_token = nullptr;
      free_bar_list(s);
    } else {
      free_bar_list(s);
    }
    std::vector<int32_t> codes;
    if (!list_codes(s, p, form, first, last, codes)) return p->status;
    for (int32_t code : codes) {
      EffectSpec* e = effect_new(s);
      if (e == nullptr) return p->status = STEP_RC_NO_MEMORY;
      int32_t index = 0;
      int kind = classify_model_var(code, s->list_selector, &index, 0);
      effect_add_var(index, e, kind, nullptr);
      if (form != kPrefixCounter) {
        int rc = add_effect(e, code, nullptr);
        if (rc < 0) return p->status;
        if (rc == CHAIN_EXISTS) effect_free(e);
      } else {
        e->next = nullptr;
        s->bar_head = e;
        s->bar_tail = &e->next;
        if (add_cross_effects() < 0) return p->status ? int(p->status) : int(STEP_RC_INVALID);
      }
    }
    free_bar_list(s);
  }
  if (check_first_list(s) != 0) return p->status;
  clear_counters(s);
  return 0;
}
