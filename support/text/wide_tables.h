// The built-in 16-bit Unicode tables (read-only data) of wide_upcase and
// wide_is_alnum, generated into wide_tables.cpp by
// tools/unicode/gen_wide_tables.py from the Unicode character database.
#pragma once
#include <cstdint>

// A code point whose capital lies more than 127 code points away.
struct WideCasePair {
  char16_t code;   // the letter; 0 ends the list
  char16_t upper;  // its upper case
};

// An inclusive range of code points.
struct WideRange {
  char16_t first;
  char16_t last;
};

inline constexpr int kWideUpcaseBlockSize = 128;     // code points per block
inline constexpr int8_t kWideUpcaseFarDelta = -128;  // delta marking a far pair

// One entry per block of 128 code points: offset of the block's deltas in
// kWideUpcaseDeltas, or negative when the block has no case data.
extern const int16_t kWideUpcaseBlockIndex[512];
// Upper case = code + delta; kWideUpcaseFarDelta sends to the pair list.
extern const int8_t kWideUpcaseDeltas[19 * 128];
// The far pairs, ending with a pair whose code is 0.
extern const WideCasePair kWideUpcaseFarPairs[21];

// Class bits (CHAR_CLASS_* of hostif/ext/vqchardata.h) of the ASCII codes.
extern const uint32_t kAsciiClassTable[128];

// Sorted, disjoint ranges of letters and of decimal digits of the BMP.
extern const WideRange kWideLetterRanges[];
extern const int32_t kWideLetterRangeCount;
extern const WideRange kWideDigitRanges[];
extern const int32_t kWideDigitRangeCount;
