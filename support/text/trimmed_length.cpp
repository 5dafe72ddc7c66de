// trimmed_length: the length of a blank-padded text without its padding.
#include "support/text/padded_text.h"

int trimmed_length(const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}
