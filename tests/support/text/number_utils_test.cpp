// Keys and numbers: compare_key_at, format_int_field, max_int, and the
// portable scans has_nan, has_missing_value and wide_length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/portable/missing_values.h"
#include "support/portable/wide_length.h"
#include "support/text/number_utils.h"

namespace {

// The host's missing value with code character `c`: top 16 bits set, the
// complement of the character in bits 40-47.
double missing(char c) {
  const uint64_t bits = 0xFFFF000000000000ull | (uint64_t(uint8_t(~uint8_t(c))) << 40);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Records with a key at offset 4 behind a field that differs, so that a
// comparison reading the wrong bytes shows.
struct Record {
  int32_t pad;
  double key;
};
static_assert(offsetof(Record, key) == 8);

int compare_doubles(double x, double y) {
  Record a{1, x}, b{-1, y};
  return compare_key_at(&a, &b, -1, offsetof(Record, key));
}

TEST(CompareKeyAt, MissingValuesSortBeforeNumbersInRankOrder) {
  // The ordinary missing value is 0xFFFFD10000000000: character '.'.
  uint64_t ordinary = 0xFFFFD10000000000ull;
  double dot;
  std::memcpy(&dot, &ordinary, sizeof dot);
  EXPECT_EQ(compare_doubles(dot, missing('.')), 0);

  const std::vector<double> ascending = {missing('-'), missing('.'), missing('A'), missing('B'),
                                         missing('Z'), missing('_'), -1e300,       -1.0,
                                         0.0,          2.5,          1e300};
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare_doubles(ascending[i], ascending[j]), expected) << i << " vs " << j;
    }
  }
}

TEST(CompareKeyAt, GreaterThanCharacterComparesAsNumber) {
  // Rank 0 ('>') is compared as an ordinary number: its NaN is neither
  // greater nor less than anything.
  EXPECT_EQ(compare_doubles(missing('>'), 5.0), 0);
  EXPECT_EQ(compare_doubles(5.0, missing('>')), 0);
}

TEST(CompareKeyAt, IntegersAndBytes) {
  struct IntRecord {
    char pad[3];
    int32_t key;
  };
  IntRecord a{{'x', 'x', 'x'}, -5}, b{{'a', 'a', 'a'}, 3};
  EXPECT_EQ(compare_key_at(&a, &b, 0, offsetof(IntRecord, key)), -1);
  EXPECT_EQ(compare_key_at(&b, &a, 0, offsetof(IntRecord, key)), 1);
  EXPECT_EQ(compare_key_at(&a, &a, 0, offsetof(IntRecord, key)), 0);

  const char ra[] = "##ab\xE9", rb[] = "!!abe";
  EXPECT_EQ(compare_key_at(ra, rb, 3, 2), 1) << "bytes compare unsigned";
  EXPECT_EQ(compare_key_at(ra, rb, 2, 2), 0);
  EXPECT_EQ(compare_key_at(ra, rb, 2, 0), 1);
}

TEST(FormatIntField, Cases) {
  struct Case {
    int64_t value;
    int width;
    uint32_t result;
    const char* expected;
  } cases[] = {
      {-5, 2, 0, "-5"},
      {-5, 1, FORMAT_INT_NO_ROOM, "*"},
      {12, 2, 0, "12"},
      {12, 5, 0, "   12"},
      {0, 3, 0, "  0"},
      {123, 2, FORMAT_INT_NO_ROOM, "**"},
      {-123, 3, FORMAT_INT_NO_ROOM, "***"},
      {-123, 4, 0, "-123"},
      {std::numeric_limits<int64_t>::min(), 20, 0, "-9223372036854775808"},
      {std::numeric_limits<int64_t>::min(), 19, FORMAT_INT_NO_ROOM, "*******************"},
  };
  for (const Case& c : cases) {
    std::string field(static_cast<size_t>(c.width) + 1, '#');
    EXPECT_EQ(format_int_field(c.value, field.data(), c.width), c.result) << c.value;
    EXPECT_EQ(field, std::string(c.expected) + "#") << c.value;
  }
  char untouched[2] = {'#', '#'};
  EXPECT_EQ(format_int_field(1, untouched, 0), FORMAT_INT_NO_ROOM);
  EXPECT_EQ(untouched[0], '#');
  EXPECT_EQ(FORMAT_INT_NO_ROOM, 0x8000200Du);
}

TEST(MaxInt, Cases) {
  EXPECT_EQ(max_int(3, 7), 7);
  EXPECT_EQ(max_int(-3, -7), -3);
  EXPECT_EQ(max_int(4, 4), 4);
}

TEST(MissingValues, HasNanAndHasMissingValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> values;
    int nan_expected;
    int missing_expected;
  } cases[] = {
      {{}, 0, 0},
      {{1.0, 2.0, -0.0}, 0, 0},
      {{1.0, missing('.')}, 1, 1},  // a missing value is a NaN as well
      {{missing('Z'), 3.0}, 1, 1},
      {{nan}, 1, 0},   // the default quiet NaN is 0x7FF8...: top bits not all set
      {{-nan}, 1, 0},  // 0xFFF8...: the 16th bit from the top is clear
      {{inf, -inf}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_nan(c.values.data(), c.values.size()), c.nan_expected) << c.values.size();
    EXPECT_EQ(has_missing_value(c.values.data(), c.values.size()), c.missing_expected) << c.values.size();
  }
  EXPECT_EQ(has_missing_value(nullptr, 3), 0);
  const double all_ones_top = missing('\xFF');  // 0xFFFF00...: still missing
  EXPECT_EQ(has_missing_value(&all_ones_top, 1), 1);
}

TEST(WideLength, Cases) {
  EXPECT_EQ(wide_length(nullptr), 0u);
  EXPECT_EQ(wide_length(u""), 0u);
  EXPECT_EQ(wide_length(u"abc"), 3u);
  EXPECT_EQ(wide_length(u"\u00E9\U0001F600x"), 4u);  // a surrogate pair counts two units
}

}  // namespace
