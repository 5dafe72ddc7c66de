// One effect as a model statement writes it, and one record of an EFFECT
// statement's constructed effects. The design builder reads both; the
// model-statement actions fill the first, the constructed-effect builder the
// second.
#pragma once
#include <cstdint>

// A member list of an EffectSpec: codes kept sorted.
struct EffectCodeList {
  int32_t count;     // codes in use
  int32_t capacity;  // codes allocated
  int32_t* codes;    // member codes (see design_build for their meaning)
};

// One effect as written (from the host's general pool, zero-filled).
struct EffectSpec {
  EffectSpec* next;            // link of whichever list holds it
  EffectCodeList continuous;   // continuous members
  EffectCodeList crossed;      // crossed CLASS members (and EFFECT-statement codes)
  EffectCodeList nested;       // nested CLASS members
  EffectCodeList nested_value_vars;  // variables of nestings with values
  int32_t nested_value_count;  // nested values
  int32_t nested_value_capacity;
  void* nested_values;         // 24-byte entries, the value in the last 16 bytes
  int32_t number;              // nested variable while reading; -1 discards a crossing
  int32_t kind;                // 0 plain, 1 response part, 2 all parameters, 3 response kind
  char* name;                  // display name buffer
  uint32_t name_length;        // bytes of `name`; 0xFFFFFFFF: no name
};

// Member codes: >= 0 a list index; -2 .. -9999999 extra variable -(code)-2;
// <= -10000000 EFFECT statement -(code)-10000000.
inline constexpr int32_t EFFECT_CODE_STATEMENT_BASE = -10000000;
inline constexpr int32_t EFFECT_CODE_EXTRA_LAST = -9999999;

// One constructed effect (the fields the design library reads on its road).
struct ConstructedEffect {
  char* name;                  // not NUL-terminated
  int32_t name_length;         // bytes of `name`
  char* label_name;            // label name
  int32_t label_name_length;
  int32_t type;                // 1 multimember, 2 collection, 3 spline, 4 polynomial, 5 lag
  int32_t continuous_count;    // continuous members
  int32_t* continuous;         // indices into the design's continuous table
  int32_t class_count;         // CLASS members
  int32_t* class_members;      // indices into the design's CLASS table
  int32_t counts[4];           // levels contributed (twice), variables, spare
  double* values;              // multimember values
  int32_t longest_label;       // longest level label
  int32_t* label_lengths;      // per level label
  int32_t statement_records;   // constructed effects of its statement (0 counts as 1)
  int32_t first_record;        // first record of its statement
  int32_t records;             // records of its statement
  uint8_t part_of_split, not_first_column, first_of_statement, details, multimember[2];
  char** level_labels;         // level labels (not NUL-terminated)
  double* term_values;         // polynomial term values
  char separator;              // blank by default
  int32_t column_count;        // design columns per CLASS combination
};
