// wide_length: units of a NUL-terminated UTF-16 text.
#include "support/portable/wide_length.h"

size_t wide_length(const char16_t* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
