// Shell sort of fixed-size records by a typed key, carrying a permutation of
// record numbers along. Key specs: 'D' double (missing values equal to each
// other and below every number), 'L' signed 64-bit integer, 'S' bytes over
// the key width, 'X' a 64-bit integer at the start of the record followed,
// when equal, by the secondary key at byte 8. A leading '-' sorts descending.
#include <algorithm>
#include <cstring>

#include "design/levelize/levelize_design.h"
#include "design/levelize/levelize_engine.h"
#include "design/records/missing_test.h"
#include "support/text/number_utils.h"

namespace {

struct KeySpec {
  char letter;  // 'D', 'L', 'S', 'X'
  int sign;     // 1 ascending, -1 descending
};

KeySpec parse_spec(const char* spec) {
  if (spec == nullptr || *spec == '\0') return {'\0', 1};
  if (spec[0] == '-') return {spec[1], -1};
  return {spec[0], 1};
}

int compare_doubles(double a, double b) {
  bool ma = is_missing_value(a) != 0, mb = is_missing_value(b) != 0;
  if (ma || mb) return ma == mb ? 0 : (ma ? -1 : 1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

int compare_int64(const uint8_t* a, const uint8_t* b) {
  int64_t x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Comparison of one key of `letter` at the records' start, over `width` bytes for 'S'.
int compare_key(char letter, const uint8_t* a, const uint8_t* b, int width) {
  switch (letter) {
    case 'D': {
      double x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      return compare_doubles(x, y);
    }
    case 'L':
      return compare_int64(a, b);
    default:
      return compare_key_at(a, b, width, 0);
  }
}

// Signed comparison: 1 when the pair is out of the order the specs ask for.
int ordered_compare(const uint8_t* a, const uint8_t* b, KeySpec p, KeySpec s, int key_width) {
  if (p.letter == 'X') {
    int c = compare_int64(a, b);
    if (c != 0) return c * p.sign;
    int w = (s.letter == 'D' || s.letter == 'L') ? 8 : key_width - 8;
    return compare_key(s.letter, a + 8, b + 8, w) * s.sign;
  }
  return compare_key(p.letter, a, b, key_width) * p.sign;
}

void swap_bytes(uint8_t* a, uint8_t* b, int n) {
  for (int i = 0; i < n; ++i) std::swap(a[i], b[i]);
}

}  // namespace

void swap_typed_records(void* a, void* b, char primary, char secondary, int key_width) {
  auto* x = static_cast<uint8_t*>(a);
  auto* y = static_cast<uint8_t*>(b);
  int n;
  if (primary == 'D' || primary == 'L') n = 8;
  else if (primary == 'X') n = 8 + ((secondary == 'D' || secondary == 'L') ? 8 : key_width - 8);
  else n = key_width;
  swap_bytes(x, y, n);
}

void sort_typed_records(void* records, int count, int32_t* permutation, const char* primary, const char* secondary,
                        int key_width, int record_size) {
  KeySpec p = parse_spec(primary);
  KeySpec s = parse_spec(secondary);
  auto* base = static_cast<uint8_t*>(records);
  auto at = [&](int i) { return base + static_cast<size_t>(i) * record_size; };
  // Shell sort with halving gaps; insertion by the gap within each pass.
  for (int gap = count / 2; gap > 0; gap /= 2) {
    for (int i = gap; i < count; ++i) {
      for (int j = i - gap; j >= 0 && ordered_compare(at(j), at(j + gap), p, s, key_width) == 1; j -= gap) {
        swap_typed_records(at(j), at(j + gap), p.letter, s.letter, key_width);
        if (permutation != nullptr) std::swap(permutation[j], permutation[j + gap]);
      }
    }
  }
}
