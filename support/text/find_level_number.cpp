// find_level_number: binary search of a sorted level table, finished by a
// short linear scan.
#include <cstring>

#include "support/text/level_lookup.h"
#include "support/text/padded_text.h"

namespace {
// Below this many candidates a linear scan is cheaper than halving further.
constexpr int kLinearScanRange = 5;
constexpr int kLinearScanLevels = 6;
}  // namespace

int find_level_number(const void*, const SortedLevelTable* table, char* text) {
  if (table == nullptr || text == nullptr || table->count <= 0) return -1;
  const int width = table->key_width;
  if (width < 0) return -1;
  if (!table->keeps_leading_blanks) justify_text(text, width, 'l', nullptr, nullptr);
  const auto compare = [&](int i) { return std::memcmp(text, table->texts[i], static_cast<size_t>(width)); };
  int first = 0;
  int last = table->count - 1;
  if (table->count > kLinearScanLevels) {
    while (last - first > kLinearScanRange) {
      const int middle = first + (last - first) / 2;
      const int c = compare(middle);
      if (c == 0) return table->numbers[middle];
      if (c < 0) {
        last = middle;
      } else {
        first = middle;
      }
    }
  }
  for (int i = first; i <= last; ++i) {
    if (compare(i) == 0) return table->numbers[i];
  }
  return -1;
}
