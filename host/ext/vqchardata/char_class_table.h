// The class bits of every BMP code point, generated from the Unicode
// character database by tools/unicode/gen_wide_tables.py.
#pragma once
#include <cstdint>

struct CharClassRun {
  uint16_t first;  // first code point of the run
  uint16_t last;   // last code point of the run (inclusive)
  uint32_t bits;   // CHAR_CLASS_* bits shared by the run (never 0)
};

extern const CharClassRun kCharClassRuns[];  // sorted by `first`, not overlapping
extern const int32_t kCharClassRunCount;
