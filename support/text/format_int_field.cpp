// format_int_field: an integer right-aligned in a fixed-width text field.
#include <cstring>

#include "support/text/number_utils.h"

uint32_t format_int_field(int64_t value, char* field, int width) {
  if (field == nullptr || width <= 0) return FORMAT_INT_NO_ROOM;
  // Magnitude as unsigned, so that the most negative value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int needed = n + (value < 0 ? 1 : 0);
  if (needed > width) {
    std::memset(field, '*', static_cast<size_t>(width));
    return FORMAT_INT_NO_ROOM;
  }
  std::memset(field, ' ', static_cast<size_t>(width - needed));
  char* p = field + width;
  for (int i = 0; i < n; ++i) *--p = digits[i];
  if (value < 0) *--p = '-';
  return 0;
}
