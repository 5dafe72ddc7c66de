// The member lists of an effect: allocation, sorted insertion, comparison of
// two effects and freeing. Every list keeps member-list order: codes of -2
// and below first, descending (-2, -3, ..., then EFFECT-statement codes),
// then the others ascending; an equal code goes after the ones there.
#include <algorithm>
#include <cstring>

#include "design/effects/effect_chain.h"
#include "design/model_stmt/model_statement.h"
#include "hostif/message_ids.h"
#include "support/host/host_access.h"
#include "support/statements/parse_context.h"
#include "support/text/padded_text.h"

namespace {

constexpr int32_t kFirstCapacity = 10;      // codes
constexpr int32_t kFirstValueCapacity = 5;  // nested values
constexpr int kNestedValueAction = 3;       // action code of a nested value

HostPool* general_pool() { return g_host->general_pool; }

// Grows a block of `old_count` elements to `new_count` (the old block goes back).
template <class T>
T* grow(T* block, int32_t old_count, int32_t new_count) {
  T* fresh = static_cast<T*>(host_pool_alloc(general_pool(), sizeof(T) * size_t(new_count), HOST_BLOCK_ZEROED));
  if (fresh == nullptr) return nullptr;
  if (block != nullptr) {
    if (old_count > 0) std::memcpy(fresh, block, sizeof(T) * size_t(old_count));
    host_pool_free(general_pool(), block);
  }
  return fresh;
}

// True when code a stands before code b in member-list order.
bool before(int32_t a, int32_t b) {
  const bool a_low = a <= -2, b_low = b <= -2;
  if (a_low != b_low) return a_low;
  return a_low ? a > b : a < b;
}

EffectCodeList* list_of(EffectSpec* e, int kind) {
  switch (kind) {
    case LIST_KIND_CONTINUOUS:
    case LIST_KIND_NEW_CONTINUOUS:
      return &e->continuous;
    case LIST_KIND_CROSSED:
    case LIST_KIND_FORCED_CROSSED:
      return &e->crossed;
    case LIST_KIND_NESTED:
      return &e->nested;
    case LIST_KIND_NESTED_VALUE:
      return &e->nested_value_vars;
    default:
      return nullptr;
  }
}

int sign(int v) { return (v > 0) - (v < 0); }

// Compares two code lists: count first, then the codes as signed integers.
int compare_lists(const EffectCodeList& a, const EffectCodeList& b) {
  if (a.count != b.count) return a.count < b.count ? -1 : 1;
  for (int i = 0; i < a.count; ++i)
    if (a.codes[i] != b.codes[i]) return a.codes[i] < b.codes[i] ? -1 : 1;
  return 0;
}

}  // namespace

void* pool_alloc_n(HostPool* pool, size_t bytes) { return host_pool_alloc(pool, bytes, HOST_BLOCK_ZEROED); }
void* pool_alloc_32(HostPool* pool) { return pool_alloc_n(pool, 32); }
EffectSpec* pool_alloc_effect(HostPool* pool) {
  return static_cast<EffectSpec*>(pool_alloc_n(pool, sizeof(EffectSpec)));
}

EffectSpec* effect_new(const ModelStatementState* state) {
  EffectSpec* e = pool_alloc_effect(general_pool());
  if (e == nullptr) return nullptr;
  int limit = state ? state->name_limit : 20;
  e->name = static_cast<char*>(pool_alloc_n(general_pool(), size_t(std::max(limit + 1, MIN_EFFECT_NAME_BUFFER))));
  e->name_length = 0xFFFFFFFFu;
  return e;
}

int find_int_key(const int32_t* array, int count, int32_t key) {
  for (int i = 0; i < count; ++i)
    if (array[i] == key) return i;
  return count;
}

void effect_add_var(int32_t code, EffectSpec* e, int kind, const char* value) {
  EffectCodeList* list = list_of(e, kind);
  if (list == nullptr) return;
  const bool with_value = kind == LIST_KIND_NESTED_VALUE;
  if (with_value) ++e->nested_value_count;
  ++list->count;
  if (list->count > list->capacity) {
    int32_t cap = list->capacity ? 2 * list->capacity : kFirstCapacity;
    int32_t* codes = grow(list->codes, list->count - 1, cap);
    if (codes == nullptr) {
      --list->count;
      if (with_value) --e->nested_value_count;
      return;
    }
    list->codes = codes;
    list->capacity = cap;
  }
  if (with_value && e->nested_value_count > e->nested_value_capacity) {
    int32_t cap = e->nested_value_capacity ? 2 * e->nested_value_capacity : kFirstValueCapacity;
    NestedValue* values = grow(e->nested_values, e->nested_value_count - 1, cap);
    if (values == nullptr) {
      --list->count;
      --e->nested_value_count;
      return;
    }
    e->nested_values = values;
    e->nested_value_capacity = cap;
  }
  const int n = list->count - 1;  // entries already there
  int at = n;
  for (int i = 0; i < n; ++i) {
    const int32_t c = list->codes[i];
    if (c == code && code >= EFFECT_CODE_EXTRA_LAST) {
      if (kind == LIST_KIND_CONTINUOUS || kind == LIST_KIND_NEW_CONTINUOUS || kind == LIST_KIND_FORCED_CROSSED) {
        // Continuous members and forced crossed members may repeat (x*x):
        // the new one goes after the equal ones.
        continue;
      }
      --list->count;
      if (with_value) {
        --e->nested_value_count;
        if (value != nullptr && std::memcmp(e->nested_values[i].value, value, 16) != 0) {
          // A(B='x')*A(B='y'): one nesting variable with two values.
          ParseContext* pc = current_parse_context();
          const ModelStatementState* s = pc ? pc->model_state : nullptr;
          if (s != nullptr && s->action_code == kNestedValueAction) {
            host_message(MSGSET_DESIGN, MSG_CONFLICTING_NESTING_VALUES);
            pc->status = STEP_RC_INVALID;
          } else {
            e->number = EFFECT_NUMBER_DISCARD;
          }
        }
      }
      return;
    }
    if (before(code, c)) {
      at = i;
      break;
    }
  }
  // Insert at its place; the later entries (and their values) move up.
  std::memmove(list->codes + at + 1, list->codes + at, sizeof(int32_t) * size_t(n - at));
  list->codes[at] = code;
  if (with_value) {
    std::memmove(e->nested_values + at + 1, e->nested_values + at, sizeof(NestedValue) * size_t(n - at));
    NestedValue& v = e->nested_values[at];
    v = NestedValue{};
    v.variable = code;
    if (value != nullptr) std::memcpy(v.value, value, 16);
    else std::memset(v.value, ' ', 16);
  }
}

int effect_compare_members(const EffectSpec* a, const EffectSpec* b) {
  int r = compare_lists(a->continuous, b->continuous);
  if (r == 0) r = compare_lists(a->crossed, b->crossed);
  if (r == 0) r = compare_lists(a->nested, b->nested);
  if (r == 0) r = compare_lists(a->nested_value_vars, b->nested_value_vars);
  if (r == 0 && a->nested_value_count != b->nested_value_count)
    r = a->nested_value_count < b->nested_value_count ? -1 : 1;
  for (int i = 0; r == 0 && i < a->nested_value_count; ++i)
    r = sign(compare_padded(a->nested_values[i].value, 16, b->nested_values[i].value, 16));
  return r;
}

void effect_compare(const EffectSpec* a, const EffectSpec* b, int number_rule, int* order) {
  int r = effect_compare_members(a, b);
  if (r == 0) {
    if (a->kind != b->kind && !(number_rule && b->kind == EFFECT_KIND_RESPONSE)) {
      r = a->kind < b->kind ? -1 : 1;
    } else if (number_rule && b->number == EFFECT_NUMBER_MODEL) {
      // The MODEL mark: never equal; a comes first when its number is below it.
      r = a->number < EFFECT_NUMBER_MODEL ? -1 : 1;
    }
  }
  *order = r;
}

int effect_member_count(const EffectSpec* e) {
  return e->continuous.count + e->crossed.count + e->nested.count + 2 * e->nested_value_count;
}

void effect_free(EffectSpec* e) {
  if (e == nullptr) return;
  HostPool* pool = general_pool();
  for (EffectCodeList* l : {&e->continuous, &e->crossed, &e->nested, &e->nested_value_vars})
    if (l->capacity >= 1 && l->codes != nullptr) host_pool_free(pool, l->codes);
  if (e->nested_value_capacity >= 1 && e->nested_values != nullptr) host_pool_free(pool, e->nested_values);
  host_pool_free(pool, e);
}
