// Reading the option entries of an EFFECT statement node: numbers, variable
// lists, number lists and texts (a text entry's count is its length + 1).
#pragma once
#include <cstdint>

#include "hostif/statement.h"

inline bool entry_given(const StatementNode* s, int k) {
  const OptionEntry* e = statement_entry(s, k);
  return e != nullptr && (e->given || e->given2);
}
inline double entry_number(const StatementNode* s, int k, double fallback) {
  const OptionEntry* e = statement_entry(s, k);
  return (e != nullptr && e->given && e->items == nullptr) ? e->number : fallback;
}
inline const int32_t* entry_ints(const StatementNode* s, int k, int* count) {
  const OptionEntry* e = statement_entry(s, k);
  *count = (e != nullptr && e->items != nullptr) ? e->count : 0;
  return *count > 0 ? static_cast<const int32_t*>(e->items) : nullptr;
}
inline const double* entry_doubles(const StatementNode* s, int k, int* count) {
  const OptionEntry* e = statement_entry(s, k);
  *count = (e != nullptr && e->items != nullptr) ? e->count : 0;
  return *count > 0 ? static_cast<const double*>(e->items) : nullptr;
}
// The text of entry k and its length; null when the entry is absent.
inline const char* entry_text(const StatementNode* s, int k, int* length) {
  const OptionEntry* e = statement_entry(s, k);
  if (e == nullptr || e->items == nullptr || e->count <= 0) {
    *length = 0;
    return nullptr;
  }
  *length = e->count - 1;
  return static_cast<const char*>(e->items);
}
// The name list of entry 1: {count, capacity, items of {text, length}}.
struct EffectNameList {
  int32_t count;
  int32_t capacity;
  struct Item {
    const char* text;
    int32_t length;
  } * items;
};
