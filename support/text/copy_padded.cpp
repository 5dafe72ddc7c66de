// copy_padded: copies a text into a blank-padded or NUL-terminated field.
#include <cstring>

#include "support/text/padded_text.h"

int copy_padded(const char* source, int length, char* field, int width) {
  const bool terminated = width < 0;
  const int room = terminated ? ~width : width;  // bytes of text the field holds
  if (field == nullptr) return 0;
  int copied = 0;
  if (source != nullptr && length > 0) {
    copied = length < room ? length : room;
    std::memmove(field, source, static_cast<size_t>(copied));
  }
  if (terminated) {
    field[copied] = '\0';
  } else {
    std::memset(field + copied, ' ', static_cast<size_t>(room - copied));
  }
  return copied;
}
