// compare_key_at: the order of record keys of the sort and level routines.
#include <cstring>

#include "support/text/number_utils.h"

namespace {

constexpr uint64_t kExponentBits = 0x7FF0000000000000ull;

// Rank of a double among the host's special values: 0 for an ordinary number
// (and for the character '>', which compares as one), else 1 for '-', 2 for
// '.', and the character's code minus 62 for the others ('A' 3 ... '_' 33).
int special_rank(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  if ((bits & kExponentBits) != kExponentBits) return 0;
  // Bits 40-47 hold the complement of the missing value's character.
  const int code = static_cast<int>(~(bits >> 40) & 0xFF);
  if (code == '-') return 1;
  if (code == '.') return 2;
  return code - 62;
}

template <class T>
int three_way(T x, T y) {
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

int compare_key_at(const void* a, const void* b, int length, int offset) {
  const char* ka = static_cast<const char*>(a) + offset;
  const char* kb = static_cast<const char*>(b) + offset;
  if (length > 0) {
    const int c = std::memcmp(ka, kb, static_cast<size_t>(length));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (length == 0) {
    int32_t x, y;
    std::memcpy(&x, ka, sizeof x);
    std::memcpy(&y, kb, sizeof y);
    return three_way(x, y);
  }
  double x, y;
  std::memcpy(&x, ka, sizeof x);
  std::memcpy(&y, kb, sizeof y);
  const int rx = special_rank(x);
  const int ry = special_rank(y);
  if (rx != 0 || ry != 0) {
    // Every special value sorts before every ordinary number.
    if (rx == 0) return 1;
    if (ry == 0) return -1;
    return three_way(rx, ry);
  }
  return three_way(x, y);
}
