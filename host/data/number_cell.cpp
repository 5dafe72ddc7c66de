// Reading one CSV cell as a numeric value; see number_cell.h for the texts.
#include "host/data/number_cell.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "host/data/missing_values.h"

namespace halvex {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != b[i]) return false;
  }
  return true;
}

// Exact powers of ten: every one up to 10^22 is a double.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kExactIntegers = uint64_t{1} << 53;  // every integer up to it is a double

// Digits with at most one point (no sign, no exponent) read by Clinger's
// fast path (W. D. Clinger, "How to read floating point numbers accurately",
// PLDI 1990): when the digits, as an integer m, are at most 2^53 and at most
// 22 of them follow the point, m and 10^f are both doubles and the one
// division m / 10^f is the correctly rounded value of the text, the value
// from_chars gives. False, with nothing read, for any other text.
bool read_plain_decimal(std::string_view s, double* v) {
  uint64_t m = 0;
  int digits = 0, after_point = 0;
  bool point = false;
  for (const char c : s) {
    if (c >= '0' && c <= '9') {
      if (++digits > 19) return false;  // m could leave 64 bits
      m = m * 10 + static_cast<uint64_t>(c - '0');
      after_point += point ? 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0 || m > kExactIntegers || after_point > 22) return false;
  *v = static_cast<double>(m) / kPowersOfTen[after_point];
  return true;
}

}  // namespace

NumberCell read_number_cell(std::string_view s, double* v) {
  if (parse_missing_cell(s, v)) return NumberCell::kMissing;
  // R's missing value and its not-a-number, spelled as R writes them; a
  // quantity that is not a number has no value here either.
  if (s == "NA" || s == "NaN") {
    *v = missing_value('.');
    return NumberCell::kMissing;
  }
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') { neg = s[0] == '-'; ++i; }
  const std::string_view body = s.substr(i);
  if (same_letters(body, "inf") || same_letters(body, "infinity")) {
    *v = neg ? -HUGE_VAL : HUGE_VAL;
    return NumberCell::kNumber;
  }
  // Digits with an optional point and exponent; no "nan" or hexadecimal.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
    return NumberCell::kNotNumber;
  if (read_plain_decimal(body, v)) {
    if (neg) *v = -*v;
    return NumberCell::kNumber;
  }
  const char* first = body.data();
  const char* last = body.data() + body.size();
  auto r = std::from_chars(first, last, *v, std::chars_format::general);
  if (r.ptr != last) return NumberCell::kNotNumber;
  // Every number a double holds is read, the subnormal ones too. A number
  // too large for one, and a number other than 0 too small for the smallest
  // (such as 1e-400, which would be read as 0), are out of range alike.
  if (r.ec == std::errc::result_out_of_range) return NumberCell::kOutOfRange;
  if (r.ec != std::errc()) return NumberCell::kNotNumber;
  if (neg) *v = -*v;
  return NumberCell::kNumber;
}

}  // namespace halvex
