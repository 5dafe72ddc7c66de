// One effect as a model statement writes it, and one record of an EFFECT
// statement's constructed effects. The design builder reads both; the
// model-statement actions fill the first, the constructed-effect builder the
// second.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hostif/statement.h"

// A member list of an EffectSpec: codes kept in member-list order (codes of
// -2 and below first, descending; then the others ascending).
struct EffectCodeList {
  int32_t count;     // codes in use
  int32_t capacity;  // codes allocated (10, then doubling; 0: no array)
  int32_t* codes;    // member codes (see below for their meaning)
};

// One value of a nesting with a value, A(B='x'): 24 bytes, the value last.
struct NestedValue {
  int32_t variable;  // member code of the nesting variable (as in nested_value_vars)
  int32_t reserved;  // zero
  char value[16];    // text blank-padded to 16, or the number formatted into 16 characters
};
static_assert(sizeof(NestedValue) == 24, "a nested value entry is 24 bytes");
static_assert(offsetof(NestedValue, value) == 8, "the value is the last 16 bytes");

// One effect as written (from the host's general pool, HOST_BLOCK_ZEROED, zero-filled).
struct EffectSpec {
  EffectSpec* next;                  // link of whichever list holds it (bar list, effect chain, local list)
  EffectCodeList continuous;         // continuous members (first-list indices)
  EffectCodeList crossed;            // crossed CLASS members (second-list indices, EFFECT-statement codes)
  EffectCodeList nested;             // nested CLASS members
  EffectCodeList nested_value_vars;  // variables of nestings with values
  int32_t nested_value_count;        // entries of `nested_values` in use
  int32_t nested_value_capacity;     // entries allocated (5, then doubling)
  NestedValue* nested_values;        // in the order of nested_value_vars
  int32_t number;                    // nested variable while reading; -1 discards a crossing; 4342, 3765 MODEL marks
  int32_t kind;                      // EFFECT_KIND_*
  char* name;                        // display name buffer (max(limit + 1, 25) bytes), not NUL-terminated
  uint32_t name_length;              // bytes of `name` in use; 0xFFFFFFFF: no name
};

// EffectSpec::kind
inline constexpr int32_t EFFECT_KIND_PLAIN = 0;
inline constexpr int32_t EFFECT_KIND_RESPONSE_PART = 1;  // named with the part "_RESPONSE_"
inline constexpr int32_t EFFECT_KIND_ALL_PARMS = 2;      // the effect of all parameters ("ALL_PARM")
inline constexpr int32_t EFFECT_KIND_RESPONSE = 3;       // members from the statement's name list

// EffectSpec::number marks.
inline constexpr int32_t EFFECT_NUMBER_DISCARD = -1;        // a crossing with conflicting nested values
inline constexpr int32_t EFFECT_NUMBER_MODEL = 4342;        // an effect of the MODEL statement's fourth row
inline constexpr int32_t EFFECT_NUMBER_MODEL_SHORT = 3765;  // such an effect with a crossed count unlike list 2

// Member codes: >= 0 a list index; -2 .. -9999999 extra (new) variable
// -(code)-2; <= -10000000 EFFECT statement -(code)-10000000.
inline constexpr int32_t EFFECT_CODE_STATEMENT_BASE = -10000000;
inline constexpr int32_t EFFECT_CODE_EXTRA_LAST = -9999999;

// A statement's effect list lives in one OptionEntry: the count in the
// entry's count word, the capacity in the upper half of its value word, and
// `items` an array of EffectSpec pointers (list mode OPTION_LIST_EFFECTS).
// The model statements build it so; an entry without that mode holds, as a
// hand-made list may, the first EffectSpec of a chain linked by `next`.
// Readers go through effect_list_at, which serves both forms.
inline constexpr uint8_t OPTION_LIST_EFFECTS = 6;

inline int32_t effect_list_capacity(const OptionEntry* e) {
  int32_t cap;
  std::memcpy(&cap, reinterpret_cast<const char*>(&e->number) + 4, 4);
  return cap;
}
inline void effect_list_set_capacity(OptionEntry* e, int32_t cap) {
  std::memcpy(reinterpret_cast<char*>(&e->number) + 4, &cap, 4);
}
// Effect i (from 0) of the list in `e`, or null past its end.
inline EffectSpec* effect_list_at(const OptionEntry* e, int i) {
  if (e == nullptr || e->items == nullptr || i < 0 || i >= e->count) return nullptr;
  if (e->list_mode == OPTION_LIST_EFFECTS) return static_cast<EffectSpec* const*>(e->items)[i];
  EffectSpec* s = static_cast<EffectSpec*>(e->items);
  while (s != nullptr && i-- > 0) s = s->next;
  return s;
}

// One constructed effect (the fields the design library reads on its road).
struct ConstructedEffect {
  char* name;           // not NUL-terminated
  int32_t name_length;  // bytes of `name`
  char* label_name;     // label name
  int32_t label_name_length;
  int32_t type;               // 1 multimember, 2 collection, 3 spline, 4 polynomial, 5 lag
  int32_t continuous_count;   // continuous members
  int32_t* continuous;        // indices into the design's continuous table
  int32_t class_count;        // CLASS members
  int32_t* class_members;     // indices into the design's CLASS table
  int32_t counts[4];          // levels contributed (twice), variables, spare
  double* values;             // multimember values
  int32_t longest_label;      // longest level label
  int32_t* label_lengths;     // per level label
  int32_t statement_records;  // constructed effects of its statement (0 counts as 1)
  int32_t first_record;       // first record of its statement
  int32_t records;            // records of its statement
  uint8_t part_of_split, not_first_column, first_of_statement, details, multimember[2];
  char** level_labels;   // level labels (not NUL-terminated)
  double* term_values;   // polynomial term values
  char separator;        // blank by default
  int32_t column_count;  // design columns per CLASS combination
  // Options and run-time state (design/constructed).
  struct SplineOptions* spline;          // type 3
  struct PolynomialOptions* polynomial;  // type 4 (shared by the records of one statement)
  struct LagOptions* lag;                // type 5
  int32_t poly_term;                     // type 4, one term per record: its term; -1 all terms
  int32_t value_count;                   // values in `buffer`
  double* buffer;                        // evaluated values of the current observation
  int32_t** level_maps;                  // type 1: per CLASS member, level -> union column
  double total_weight;                   // type 1: total weight of the last evaluation
  uint8_t values_computed;               // the shared basis of a split is computed for this observation
  int32_t basis_owner;                   // type 3 split by column: the record holding the shared basis
};
