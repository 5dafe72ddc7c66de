// Resolving and classifying the names written in effects: a data-set
// variable, a FACTORS name, an EFFECT statement's name or (when the caller
// allows them) a new variable; then which member list the variable belongs
// to, adding it to the procedure statement's list when it is in neither.
#include <algorithm>
#include <cstring>

#include "design/records/design_host.h"
#include "design/effects/effect_chain.h"
#include "design/model_stmt/member_names.h"
#include "design/model_stmt/model_stmt_context.h"
#include "design/model_stmt/name_equal.h"
#include "design/model_stmt/variable_index.h"
#include "hostif/message_ids.h"
#include "support/host/host_access_parser.h"
#include "support/host/host_access_data.h"

namespace {

constexpr int32_t kNewVariableLimit = 9999999;
constexpr int kTokenNameBuffer = 33;  // a name of at most 32 characters and its NUL
constexpr int kTokenModeVariable = 102;
constexpr int kTokenModeResponse = 100;

// Index of `name` in a text list, or -1.
int find_in_name_list(const OptionEntry* list, const char* name, int length) {
  const int n = model_stmt::name_list_count(list);
  for (int i = 0; i < n; ++i) {
    std::string_view item = model_stmt::name_list_item(list, i);
    if (model_stmt::names_equal(item.data(), int(item.size()), name, length)) return i;
  }
  return -1;
}

// Appends an i32 to an option entry's list (capacity in the upper half of
// its value word); the old block may belong to the parser and is left alone.
int append_i32(OptionEntry* e, int32_t v) {
  int32_t cap = effect_list_capacity(e);
  if (e->count >= cap || e->items == nullptr) {
    int32_t ncap = std::max<int32_t>(8, 2 * std::max(cap, e->count));
    auto* items =
        static_cast<int32_t*>(host_pool_alloc(g_host->general_pool, sizeof(int32_t) * size_t(ncap), HOST_BLOCK_ZEROED));
    if (items == nullptr) return -2;
    if (e->items != nullptr && e->count > 0) std::memcpy(items, e->items, sizeof(int32_t) * size_t(e->count));
    e->items = items;
    effect_list_set_capacity(e, ncap);
  }
  static_cast<int32_t*>(e->items)[e->count++] = v;
  return 0;
}

int position_in(const OptionEntry* e, int32_t v) {
  if (e == nullptr || e->items == nullptr) return -1;
  int i = find_int_key(static_cast<const int32_t*>(e->items), e->count, v);
  return i < e->count ? i : -1;
}

}  // namespace

int32_t resolve_effect_var(void*, const char* name, int length, int* is_effect_name) {
  ModelStatementState* s = model_stmt::state();
  ParseContext* p = model_stmt::pc();
  if (s == nullptr || p == nullptr) return -1;
  if (is_effect_name) *is_effect_name = 0;
  if (s->factors_entry) {
    int i = find_in_name_list(model_stmt::proc_entry(s->factors_entry), name, length);
    if (i >= 0) return i;
    model_stmt::fail_name(MSG_NOT_FACTORS_NAME, name, length);
    return -1;
  }
  int number = 0;
  if (s->name_lookup != nullptr) {
    if (s->name_lookup(name, length, &number) != 0) number = 0;
  } else if (host_find_variable(p->data_context, name, length, &number, 0) != 0) {
    number = 0;
  }
  if (number != 0) return number;
  for (int j = 0; j < s->effect_name_count; ++j) {
    const char* en = s->effect_names[j];
    if (model_stmt::names_equal(en, int(std::strlen(en)), name, length)) {
      if (is_effect_name) *is_effect_name = 1;
      return -j + EFFECT_CODE_STATEMENT_BASE;
    }
  }
  if (s->new_vars_allowed) {
    for (int k = 0; k < s->new_var_count; ++k)
      if (int(std::strlen(s->new_var_names[k])) == length &&
          std::memcmp(s->new_var_names[k], name, size_t(length)) == 0)
        return -k - 2;
    if (s->new_var_count + 1 >= kNewVariableLimit) {
      HostMsgArg a = host_arg_int(kNewVariableLimit - 1);
      model_stmt::fail(MSG_TOO_MANY_NEW_VARIABLES, &a, 1);
      return -1;
    }
    // The names array holds 8 names, then doubles when full.
    const int n = s->new_var_count;
    if (n == 0 || (n >= 8 && (n & (n - 1)) == 0)) {
      const int cap = n == 0 ? 8 : 2 * n;
      auto** names =
          static_cast<char**>(host_pool_alloc(g_host->general_pool, sizeof(char*) * size_t(cap), HOST_BLOCK_ZEROED));
      if (names == nullptr) return -1;
      if (n > 0) std::memcpy(names, s->new_var_names, sizeof(char*) * size_t(n));
      s->new_var_names = names;
    }
    char* copy = static_cast<char*>(host_pool_alloc(g_host->general_pool, size_t(length) + 1, HOST_BLOCK_ZEROED));
    if (copy == nullptr) return -1;
    std::memcpy(copy, name, size_t(length));
    copy[length] = '\0';
    s->new_var_names[s->new_var_count++] = copy;
    return -s->new_var_count - 1;
  }
  if (s->current != nullptr && s->current->kind == EFFECT_KIND_RESPONSE) {
    std::string_view st = model_stmt::current_statement_name();
    HostMsgArg a[2] = {host_arg_text(name, length), host_arg_text(st.data(), int32_t(st.size()))};
    model_stmt::fail(MSG_RESPONSE_NOT_FOUND, a, 2);
  } else {
    model_stmt::fail_name(MSG_EFFECT_VARIABLE_NOT_FOUND, name, length);
  }
  return 0;
}

int32_t parse_effect_var_token(const ParserToken* token, void*, void*, int* is_effect_name) {
  char name[kTokenNameBuffer];
  int n = host_token_text(token, name, kTokenNameBuffer, kTokenModeVariable);
  if (n < 0) n = kTokenNameBuffer - 1;
  return resolve_effect_var(nullptr, name, n, is_effect_name);
}

int32_t parse_response_var(const ParserToken* token) {
  ModelStatementState* s = model_stmt::state();
  ParseContext* p = model_stmt::pc();
  char name[kTokenNameBuffer];
  int n = host_token_text(token, name, kTokenNameBuffer, kTokenModeResponse);
  if (n < 0) n = kTokenNameBuffer - 1;
  const OptionEntry* names = statement_entry(p->current, 1);
  if (model_stmt::name_list_count(names) > 0) {
    int i = find_in_name_list(names, name, n);
    if (i >= 0) return i;
    std::string_view st = model_stmt::current_statement_name();
    HostMsgArg a[2] = {host_arg_text(name, n), host_arg_text(st.data(), int32_t(st.size()))};
    model_stmt::fail(MSG_NOT_IN_RESPONSE_LIST, a, 2);
    return -1;
  }
  int is_effect = 0;
  int32_t code = parse_effect_var_token(token, nullptr, nullptr, &is_effect);
  if (p->status != 0) return -1;
  int32_t index = 0;
  if (code > 0 && classify_model_var(code, s->list_selector, &index, 0) == 2) return index;
  if (p->status == 0) model_stmt::fail_name(MSG_NOT_RESPONSE, name, n);
  return -1;
}

int classify_model_var(int32_t code, int list, int32_t* index, int forced) {
  ModelStatementState* s = model_stmt::state();
  ParseContext* p = model_stmt::pc();
  *index = code;
  if (s->factors_entry) return 2;
  if (forced) return 6;
  if (code < 0) return 5;
  // The first list, then the second (through their indexes in index mode).
  int kind = 0;
  for (int k = 1; k <= 2 && kind == 0; ++k) {
    int i = (s->index_mode && s->index_pool != nullptr) ? model_stmt::indexed_position(s, k, code)
                                                        : position_in(model_stmt::proc_entry(k), code);
    if (i >= 0) {
      *index = i;
      kind = k;
    }
  }
  if (kind == 0) {
    OptionEntry* e = model_stmt::proc_entry(list);
    if (e == nullptr) {
      host_step_exit(STEP_RC_INVALID, 0);
      return list;
    }
    e->given = 3;
    e->given2 = 11;
    int rc = append_i32(e, code);
    if (rc < 0) {
      host_step_exit(rc == -1 ? STEP_RC_INVALID : STEP_RC_NO_MEMORY, 0);
      return list;
    }
    *index = e->count - 1;
    kind = list;
    if (s->index_mode) model_stmt::index_list_variable(s, list, code, *index);
  }
  // A response-kind effect also lists the index, once, in its statement's entry 4.
  if (s->current != nullptr && s->current->kind == EFFECT_KIND_RESPONSE) {
    OptionEntry* e4 = statement_entry(p->current, 4);
    if (e4 != nullptr && position_in(e4, *index) < 0) append_i32(e4, *index);
  }
  return kind;
}
