// The index-th name of a chain of counted-name blocks.
#include "support/statements/parse_context.h"

int counted_string_item(const CountedNameBlock* list, int index, const char** text, int* length) {
  int first = 0;  // index of the block's first name
  for (const CountedNameBlock* b = list; b; b = b->next) {
    if (b->last_index >= index) {
      if (index < first) return 1;
      const uint8_t* p = b->names;
      for (int k = first; k < index; ++k) p += 1 + *p;
      if (length) *length = *p;
      if (text) *text = reinterpret_cast<const char*>(p + 1);
      return 0;
    }
    first = b->last_index + 1;
  }
  return 1;
}
