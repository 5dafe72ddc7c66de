// Keys and numbers: ordering of record keys, integers written into
// fixed-width text fields.
#pragma once
#include <cstdint>

// Compares the keys at `offset` in records a and b: -1, 0 or 1. length < 0:
// doubles, with the host's missing values first ('-' < '.' < 'A' ... 'Z' <
// '_' < every number); length 0: signed 32-bit integers; length > 0: that
// many bytes, unsigned, in memory order.
int compare_key_at(const void* a, const void* b, int length, int offset);

// format_int_field's result when the number does not fit its field.
inline constexpr uint32_t FORMAT_INT_NO_ROOM = 0x8000200Du;

// Writes `value` right-aligned into the `width`-byte field, blanks before it:
// 0, or FORMAT_INT_NO_ROOM with the field all '*' (nothing written for a
// width of 0 or less).
uint32_t format_int_field(int64_t value, char* field, int width);

// The larger of a and b.
inline int max_int(int a, int b) { return a > b ? a : b; }
