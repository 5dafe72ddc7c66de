// Reading one CSV cell as a numeric value; see number_cell.h for the texts.
#include "host/data/number_cell.h"

#include <cctype>
#include <charconv>
#include <cmath>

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
