// add_cross_effects: expands a bar expression A|B|C into every crossing of
// its effects, in the order A, B, A*B, C, A*C, B*C, A*B*C, then puts each on
// the model's effect chain and on the current statement's effect list.
// Crossings that would nest a variable in itself (A|B(A)) or give one
// nesting variable two values are dropped; with a bar limit (A|B|C@2)
// crossings of more members are left out.
#include <cstring>

#include "design/effects/effect_chain.h"
#include "design/model_stmt/model_stmt_context.h"

namespace {

constexpr int kTraceColumn = 5;
constexpr int kNameColumn = 50;

// A crossing of E and X: E's lists and kind, with X's members added.
EffectSpec* make_crossing(const EffectSpec* e, const EffectSpec* x, const ModelStatementState* s) {
  EffectSpec* c = effect_new(s);
  if (c == nullptr) return nullptr;
  c->kind = e->kind;
  // E's lists are copied as they are: a forced crossed member that E repeats
  // (an EFFECT name crossed with itself) stays repeated in the crossing.
  // E's lists are already in member-list order, so adding them with the
  // repeat-keeping kinds reproduces them exactly.
  for (int i = 0; i < e->continuous.count; ++i)
    effect_add_var(e->continuous.codes[i], c, LIST_KIND_CONTINUOUS, nullptr);
  for (int i = 0; i < e->crossed.count; ++i) effect_add_var(e->crossed.codes[i], c, LIST_KIND_FORCED_CROSSED, nullptr);
  for (int i = 0; i < e->nested.count; ++i) effect_add_var(e->nested.codes[i], c, LIST_KIND_NESTED, nullptr);
  for (int i = 0; i < e->nested_value_count; ++i)
    effect_add_var(e->nested_values[i].variable, c, LIST_KIND_NESTED_VALUE, e->nested_values[i].value);
  // X's members join with the ordinary rules (a crossed member already there is not repeated).
  for (int i = 0; i < x->continuous.count; ++i)
    effect_add_var(x->continuous.codes[i], c, LIST_KIND_CONTINUOUS, nullptr);
  for (int i = 0; i < x->crossed.count; ++i) effect_add_var(x->crossed.codes[i], c, LIST_KIND_CROSSED, nullptr);
  for (int i = 0; i < x->nested.count; ++i) effect_add_var(x->nested.codes[i], c, LIST_KIND_NESTED, nullptr);
  for (int i = 0; i < x->nested_value_count; ++i)
    effect_add_var(x->nested_values[i].variable, c, LIST_KIND_NESTED_VALUE, x->nested_values[i].value);
  return c;
}

// True when a crossed member is also a nested member.
bool nests_itself(const EffectSpec* c) {
  for (int i = 0; i < c->crossed.count; ++i)
    for (int j = 0; j < c->nested.count; ++j)
      if (c->crossed.codes[i] == c->nested.codes[j]) return true;
  return false;
}

}  // namespace

int add_cross_effects() {
  ModelStatementState* s = model_stmt::state();
  ParseContext* p = model_stmt::pc();
  if (s == nullptr || p == nullptr) return -1;
  if (s->bar_head == nullptr) {
    host_internal_error("AddBarEffects: barhead is null");
    return -1;
  }
  const bool trace = sem_trace_on();
  EffectSpec* local = nullptr;
  EffectSpec** local_tail = &local;
  double local_count = 0;
  int local_length = 0;
  EffectSpec* found = nullptr;

  // Adds `e` to the local list; frees it when it is not kept there.
  // Returns false after an error (the effect is then freed already).
  auto add_local = [&](EffectSpec* e, bool free_unkept) {
    EffectSpec* item = e;
    int rc = effect_chain_add_cross(&item, &local, &local_tail, &found, nullptr, &local_count);
    if (rc == CHAIN_ERROR) return false;
    if (rc == CHAIN_ADDED) ++local_length;
    else if (free_unkept) effect_free(e);
    return p->status == 0;
  };

  EffectSpec* bar = s->bar_head;
  s->bar_head = nullptr;
  s->bar_tail = &s->bar_head;

  bool ok = true;
  for (bool first = true; bar != nullptr && ok; first = false) {
    EffectSpec* x = bar;
    bar = bar->next;
    x->next = nullptr;
    if (first) {
      ok = add_local(x, true);
      continue;
    }
    const int before = local_length;
    EffectSpec* kept_x = x;
    if (!add_local(x, false)) {
      ok = false;
      break;
    }
    const bool x_kept = local_length > before;
    if (!x_kept) kept_x = nullptr;
    EffectSpec* e = local;
    for (int k = 0; k < before && e != nullptr && ok; ++k, e = e->next) {
      EffectSpec* c = make_crossing(e, x, s);
      if (c == nullptr) continue;
      if (p->status != 0) {
        effect_free(c);
        ok = false;
        break;
      }
      if (c->number < 0 || nests_itself(c)) {
        if (trace) {
          const char* text = "CrossEffects: discarded effect";
          sem_log_at(kTraceColumn, text, int(std::strlen(text)));
          host_log_printf("%s", "");
          host_log_printf("%s", "");
          effect_dump(c, s->action_code);
        }
        effect_free(c);
        continue;
      }
      if (x->kind == EFFECT_KIND_RESPONSE_PART) c->kind = EFFECT_KIND_RESPONSE_PART;
      if (x->kind == EFFECT_KIND_RESPONSE) c->kind = EFFECT_KIND_RESPONSE;
      ok = add_local(c, true);
    }
    if (kept_x == nullptr) effect_free(x);  // a duplicate: freed after its crossings
  }
  // Whatever a failure left on the bar list goes.
  while (bar != nullptr) {
    EffectSpec* n = bar->next;
    effect_free(bar);
    bar = n;
  }
  if (!ok) {
    while (local != nullptr) {
      EffectSpec* n = local->next;
      effect_free(local);
      local = n;
    }
    return -1;
  }

  // Every effect of the local list goes to the model's effect chain.
  for (EffectSpec* e = local; e != nullptr;) {
    EffectSpec* next = e->next;
    EffectSpec* item = e;
    found = nullptr;
    int rc = effect_chain_add(&item, &s->chain_head, &s->chain_tail, &found, &s->chain_index, &s->effect_count,
                              s->statement_var_mode);
    if (rc == CHAIN_ERROR) {
      for (EffectSpec* r = next; r != nullptr;) {
        EffectSpec* n = r->next;
        effect_free(r);
        r = n;
      }
      return -1;
    }
    if (rc == CHAIN_ADDED) make_effect_name(found);
    else if (found != nullptr && found->kind == EFFECT_KIND_RESPONSE) make_effect_name(found);
    const int listed = found != nullptr ? stmt_add_effect(p->current, p->statement_row, found) : 0;
    if (trace && found != nullptr && found->name_length != 0xFFFFFFFFu)
      sem_log_at(kNameColumn, found->name, int(found->name_length));
    if (found != e) effect_free(e);  // a duplicate, or over the bar limit
    if (listed != 0 || p->status != 0) {
      for (EffectSpec* r = next; r != nullptr;) {
        EffectSpec* n = r->next;
        effect_free(r);
        r = n;
      }
      return -1;
    }
    e = next;
  }
  return 0;
}
