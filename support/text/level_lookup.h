// Lookup of a CLASS level by its formatted text in a variable's sorted level
// table (built by the levelization engine).
#pragma once
#include <cstdint>

// The sorted level table of one CLASS variable, as find_level_number reads it.
struct SortedLevelTable {
  int32_t count;                 // number of levels
  const char* const* texts;      // level texts (key_width bytes each), ascending byte order
  const int32_t* numbers;        // level number of each text, same order
  int32_t key_width;             // bytes of every text and of the searched text
  int32_t keeps_leading_blanks;  // non-zero: texts keep their leading blanks
};

// The level number stored for `text` (key_width bytes), or -1. Unless the
// table keeps leading blanks, `text` is first left-justified in place. The
// first argument is not read.
int find_level_number(const void* unused, const SortedLevelTable* table, char* text);
