// Host missing values: a double whose top 16 bits are all set, with the
// complement of the missing value's character in bits 40-47 ('.' ordinary,
// 'A'..'Z' and '_' special). 0xFFFFD10000000000 is '.', 0xFFFFB60000000000 '.I'.
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/ext/vqvaluetext/format_engine.h"

namespace halvex {

inline double missing_value(char c) {
  uint64_t bits = 0xFFFF000000000000ull | (static_cast<uint64_t>(~static_cast<unsigned char>(c) & 0xFF) << 40);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// The test and the character ('.', 'A'..'Z', '_') of a missing value are
// the format engine's, so data and formatted values agree.
inline bool is_missing_value(double v) { return valuetext::is_missing(v); }
using valuetext::missing_char;

// Recognises a missing-value cell: "" or "." (ordinary), ".A".."Z" or "._"
// (letters in either case). True with *value set.
inline bool parse_missing_cell(std::string_view cell, double* value) {
  if (cell.empty() || cell == ".") {
    *value = missing_value('.');
    return true;
  }
  if (cell.size() == 2 && cell[0] == '.') {
    char c = cell[1];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if ((c >= 'A' && c <= 'Z') || c == '_') {
      *value = missing_value(c);
      return true;
    }
  }
  return false;
}

// Sort rank of a numeric value's missing kind: ._ < . < .A < ... < .Z < numbers.
inline int missing_rank(double v) {
  char c = missing_char(v);
  if (c == '_') return 0;
  if (c == '.') return 1;
  if (c >= 'A' && c <= 'Z') return 2 + (c - 'A');
  return 1;  // any other pattern with the top bits set counts as ordinary missing
}

// Orders two numeric values as BY groups do: missing values first (by
// rank), then numbers. -1, 0 or 1.
inline int compare_numeric(double a, double b) {
  bool ma = is_missing_value(a), mb = is_missing_value(b);
  if (ma || mb) {
    if (ma && mb) {
      int ra = missing_rank(a), rb = missing_rank(b);
      return ra < rb ? -1 : ra > rb ? 1 : 0;
    }
    return ma ? -1 : 1;
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace halvex
