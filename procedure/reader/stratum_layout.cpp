/*
 * Counts strata and converts level indices to a stratum index and back, both directions using the
 * same place values, so a digit recovers the level encoded.
 */
#include "procedure/reader/stratum_layout.h"

int64_t strata_count(std::span<const int32_t> level_counts) {
  int64_t product = 1;
  for (int32_t c : level_counts) {
    if (c < 0) return -1;
    product *= c;  // both factors are at most 2^31, so the product fits 64 bits
    // Checking after each factor keeps the next multiplication within 64 bits.
    if (product > STRATA_LIMIT) return -1;
  }
  return product;
}

int64_t stratum_index(std::span<const int32_t> levels, std::span<const int32_t> level_counts) {
  int64_t index = 0;
  for (size_t i = 0; i < levels.size() && i < level_counts.size(); ++i) {
    if (levels[i] < 0 || levels[i] >= level_counts[i]) return -1;
    // Counts 3, 4 with levels 2, 1 give 2, then 2 * 4 + 1 = 9.
    index = index * level_counts[i] + levels[i];  // Horner form of the mixed-radix sum
  }
  return index;
}

int32_t stratum_digit(int64_t index, std::span<const int32_t> level_counts, size_t j) {
  int64_t stride = 1;
  for (size_t i = j + 1; i < level_counts.size(); ++i) stride *= level_counts[i];
  if (j >= level_counts.size() || level_counts[j] <= 0) return 0;
  // Index 9 with counts 3, 4: j = 0 gives 9 / 4 = 2, j = 1 gives 9 % 4 = 1.
  return static_cast<int32_t>((index / stride) % level_counts[j]);
}
