// One CSV cell read as a number: the texts the host and R write, and the
// values of plain decimals (read by a fast path where it is exact) against
// the C library's strtod, which rounds every decimal correctly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "host/data/missing_values.h"
#include "host/data/number_cell.h"

namespace {

using halvex::NumberCell;
using halvex::read_number_cell;

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Each expected value is the compiler's own reading of the same literal
// (correctly rounded), or stated.
TEST(NumberCell, TextsAndTheirValues) {
  struct Case {
    const char* text;
    NumberCell kind;
    double value;  // for kNumber
  };
  const Case cases[] = {
      {"6.21", NumberCell::kNumber, 6.21},
      {"0.1", NumberCell::kNumber, 0.1},
      {".5", NumberCell::kNumber, 0.5},
      {"5.", NumberCell::kNumber, 5.0},
      {"007", NumberCell::kNumber, 7.0},
      {"-2.5", NumberCell::kNumber, -2.5},
      {"+3", NumberCell::kNumber, 3.0},
      {"9007199254740992", NumberCell::kNumber, 9007199254740992.0},           // 2^53, the largest m of the fast path
      {"9007199254740993", NumberCell::kNumber, 9007199254740992.0},           // 2^53 + 1 rounds to even
      {"0.0000000000000000000001", NumberCell::kNumber, 1e-22},                // 22 digits after the point
      {"0.00000000000000000000001", NumberCell::kNumber, 1e-23},               // 23: read the long way
      {"1234567890123456789012", NumberCell::kNumber, 1234567890123456789012.0},  // 22 digits
      {"4.35", NumberCell::kNumber, 4.35},
      {"1e5", NumberCell::kNumber, 1e5},
      {"2.5E-3", NumberCell::kNumber, 2.5e-3},
      {"Inf", NumberCell::kNumber, HUGE_VAL},
      {"-inf", NumberCell::kNumber, -HUGE_VAL},
      {"1.2.3", NumberCell::kNotNumber, 0},
      {"1,5", NumberCell::kNotNumber, 0},
      {"12a", NumberCell::kNotNumber, 0},
      {"-", NumberCell::kNotNumber, 0},
      {"1e400", NumberCell::kOutOfRange, 0},
      {"NA", NumberCell::kMissing, 0},
      {".", NumberCell::kMissing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = 0;
    ASSERT_EQ(read_number_cell(c.text, &v), c.kind);
    if (c.kind == NumberCell::kNumber) {
      EXPECT_EQ(bits_of(v), bits_of(c.value));
    }
  }
  double zero = 0;
  ASSERT_EQ(read_number_cell("-0", &zero), NumberCell::kNumber);
  EXPECT_TRUE(std::signbit(zero));
  ASSERT_EQ(read_number_cell("-0.000", &zero), NumberCell::kNumber);
  EXPECT_TRUE(std::signbit(zero));
}

// Random plain decimals of 1 to 24 digits with the point anywhere (or
// none), leading zeros and signs: every value has strtod's bits.
TEST(NumberCell, PlainDecimalsAsStrtodReadsThem) {
  std::mt19937_64 random(20261218);
  std::uniform_int_distribution<int> length(1, 24), digit(0, 9), coin(0, 3);
  for (int n = 0; n < 300000; ++n) {
    std::string text;
    if (coin(random) == 0) text += coin(random) < 2 ? "-" : "+";
    const int digits = length(random);
    const int point = std::uniform_int_distribution<int>(-1, digits)(random);  // -1: none
    for (int k = 0; k < digits; ++k) {
      if (k == point) text += '.';
      text += static_cast<char>('0' + (k == 0 && coin(random) == 0 ? 0 : digit(random)));
    }
    if (point == digits) text += '.';
    double got = 0;
    ASSERT_EQ(read_number_cell(text, &got), NumberCell::kNumber) << text;
    const double want = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(bits_of(got), bits_of(want)) << text;
  }
}

}  // namespace
