// The host's missing values as doubles: a NaN whose top 16 bits are all set;
// the ordinary missing value '.' is 0xFFFFD10000000000.
#pragma once
#include <bit>
#include <cstdint>

inline constexpr uint64_t ORDINARY_MISSING_BITS = 0xFFFFD10000000000ull;  // '.'

// The ordinary missing value '.'.
inline double ordinary_missing() { return std::bit_cast<double>(ORDINARY_MISSING_BITS); }

// True for any of the host's missing values (top 16 bits all set).
inline bool is_host_missing(double x) { return (std::bit_cast<uint64_t>(x) >> 48) == 0xFFFFu; }
