// The host's missing values as doubles: a NaN whose top 16 bits are all set,
// with the complement of the missing value's character in bits 40-47 ('.'
// ordinary, 'A'..'Z' and '_' special, '-' and 'I' the procedure's own marks).
// 0xFFFFD10000000000 is '.', 0xFFFFB60000000000 '.I'.
#pragma once
#include <bit>
#include <cstdint>

inline constexpr uint64_t HOST_MISSING_TOP_BITS = 0xFFFF000000000000ull;
inline constexpr uint64_t ORDINARY_MISSING_BITS = 0xFFFFD10000000000ull;  // '.'

// The bits of the missing value named by character c.
constexpr uint64_t host_missing_bits(char c) {
  return HOST_MISSING_TOP_BITS | (static_cast<uint64_t>(~static_cast<unsigned char>(c) & 0xFFu) << 40);
}
static_assert(host_missing_bits('.') == ORDINARY_MISSING_BITS);

// The missing value named by character c.
inline double host_missing_value(char c) { return std::bit_cast<double>(host_missing_bits(c)); }

// The ordinary missing value '.'.
inline double ordinary_missing() { return std::bit_cast<double>(ORDINARY_MISSING_BITS); }

// The host's rule: true for any of its missing values (top 16 bits all set).
inline bool is_host_missing(double x) {
  return (std::bit_cast<uint64_t>(x) & HOST_MISSING_TOP_BITS) == HOST_MISSING_TOP_BITS;
}

// The character of a value that is_host_missing holds for (bits 40-47 complemented).
inline char host_missing_char(double x) { return static_cast<char>(~(std::bit_cast<uint64_t>(x) >> 40) & 0xFFu); }

// The wider rule the design levels use for a centre: every exponent bit
// set, so any NaN or infinity counts, a host missing value among them.
inline bool exponent_all_set(double x) {
  constexpr uint64_t kExponent = 0x7FF0000000000000ull;
  return (std::bit_cast<uint64_t>(x) & kExponent) == kExponent;
}
