// The host's special missing values: a NaN whose top 16 bits are all set and
// whose next byte is the complement of the letter ('.' gives 0xFFFFD1...).
#pragma once
#include <bit>
#include <cstdint>

inline double special_missing(char letter) {
  uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(~static_cast<uint8_t>(letter) & 0xFFu) << 40);
  return std::bit_cast<double>(bits);
}
// 'I' (an unbounded right end), 'T' (a total row), '-' (not applicable).
inline double missing_infinite() { return special_missing('I'); }
inline double missing_total() { return special_missing('T'); }
inline double missing_dash() { return special_missing('-'); }
