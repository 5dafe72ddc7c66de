// has_nan, has_missing_value: scans of double arrays.
#include "support/portable/missing_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
// A host missing value has the top 16 bits of its 8 bytes all set.
constexpr uint64_t kMissingTopBits = 0xFFFF000000000000ull;
}  // namespace

int has_nan(const double* values, size_t n) {
  if (values == nullptr) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(values[i])) return 1;
  }
  return 0;
}

int has_missing_value(const double* values, size_t n) {
  if (values == nullptr) return 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    if ((bits & kMissingTopBits) == kMissingTopBits) return 1;
  }
  return 0;
}
