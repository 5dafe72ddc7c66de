// Comparators of the design library's trees.
#include <cstring>

#include "design/access/level_context.h"
#include "support/text/padded_text.h"

// Three-way comparisons returning -1, 0 or 1 for keys that start offset bytes into each record.
// Integer tuples are read through memcpy, so keys need no alignment; length counts bytes, and a
// remainder below 4 is ignored.
int compare_int_tuples(const void* a, const void* b, int length, int offset) {
  const auto* pa = static_cast<const unsigned char*>(a) + offset;
  const auto* pb = static_cast<const unsigned char*>(b) + offset;
  for (int k = 0; k < length / 4; ++k) {
    int32_t x, y;
    std::memcpy(&x, pa + 4 * k, 4);
    std::memcpy(&y, pb + 4 * k, 4);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The length argument is ignored: strlen measures both texts, so each must end in a null byte.
int compare_node_names(const void* a, const void* b, int, int offset) {
  const char* ta = static_cast<const char*>(a) + offset;
  const char* tb = static_cast<const char*>(b) + offset;
  int r = compare_padded(ta, static_cast<int>(std::strlen(ta)), tb, static_cast<int>(std::strlen(tb)));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
