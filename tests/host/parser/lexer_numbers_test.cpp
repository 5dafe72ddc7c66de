// Numbers in statement text: every value a double holds is a number, the
// subnormal ones too; one it cannot hold, too large or (not 0) too small,
// is refused with its place, never read as another value.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/parser/lexer.h"
#include "host/parser/parser_messages.h"

namespace {

struct NumberCase {
  const char* text;
  double value;  // expected value; NaN when the number is refused
  int message;   // set-129 message of a refused number, 0 when read
};

TEST(LexerNumbers, WhatADoubleHoldsIsReadAndNothingElse) {
  const double kRefused = std::numeric_limits<double>::quiet_NaN();
  const NumberCase cases[] = {
      {"1e-310", 1e-310, 0},                                    // subnormal
      {"4.9406564584124654e-324", 4.9406564584124654e-324, 0},  // the smallest one
      {"2.2250738585072014e-308", DBL_MIN, 0},                  // the smallest normal one
      {"1.7976931348623157e308", DBL_MAX, 0},
      {"0e-999", 0.0, 0},  // 0 written with any exponent is 0
      {"0.000e500", 0.0, 0},
      {"1e-400", kRefused, halvex::PMSG_NUMBER_OUT_OF_RANGE},  // would be read as 0
      {"2e-324", kRefused, halvex::PMSG_NUMBER_OUT_OF_RANGE},  // rounds to 0
      {"1e400", kRefused, halvex::PMSG_NUMBER_OUT_OF_RANGE},
      {"1.8e308", kRefused, halvex::PMSG_NUMBER_OUT_OF_RANGE},
  };
  for (const NumberCase& c : cases) {
    const std::string text = std::string("singular=") + c.text + ";";
    std::vector<halvex::LexError> errors;
    const std::vector<halvex::LexToken> tokens = halvex::lex_statement_text(text.data(), text.size(), 3, &errors);
    ASSERT_GE(tokens.size(), 3u) << c.text;
    const halvex::LexToken& number = tokens[2];
    EXPECT_EQ(number.text, c.text);
    if (c.message == 0) {
      EXPECT_TRUE(errors.empty()) << c.text << ": message " << errors[0].message;
      EXPECT_EQ(number.number, c.value) << c.text;
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << c.text;
    EXPECT_EQ(errors[0].message, c.message) << c.text;
    EXPECT_EQ(errors[0].line, 3);
    EXPECT_EQ(errors[0].column, 10);
    EXPECT_EQ(errors[0].text, c.text);
    EXPECT_FALSE(std::isfinite(number.number) && number.number == 0) << c.text << " became 0";
  }
}

}  // namespace
