// Number formats of the output system: names parsed here, numbers written
// by the host's number formatter in its listing style.
#include "host/output/value_format.h"

#include <algorithm>
#include <cmath>

#include "hostif/number_format.h"

namespace halvex {

NumberFormat parse_number_format(std::string_view name) {
  NumberFormat f;
  std::string upper;
  for (char c : name) upper += static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
  std::string_view s = upper;
  if (s.starts_with("BEST")) {
    f.kind = FormatKind::Best;
    s.remove_prefix(4);
  } else if (s.starts_with("PVALUE")) {
    f.kind = FormatKind::PValue;
    s.remove_prefix(6);
  } else if (s.starts_with("PERCENT")) {
    f.kind = FormatKind::Percent;
    s.remove_prefix(7);
  } else if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
    f.kind = FormatKind::Fixed;
  } else {
    return f;
  }
  // "<width>.<decimals>" with either part optional.
  int w = 0, d = 0;
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && w < 1000) w = w * 10 + (s[i++] - '0');
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && d < 100) d = d * 10 + (s[i++] - '0');
  }
  if (w > 0) f.width = std::min(w, 32);
  f.decimals = std::min(d, 16);
  return f;
}

char missing_letter(double v) { return numfmt::missing_letter(v, numfmt::kListingStyle.missing); }

std::string format_number(double v, const NumberFormat& f) {
  const numfmt::NumberStyle& style = numfmt::kListingStyle;
  if (char m = missing_letter(v)) return std::string(1, m);
  numfmt::FormatRule rule;
  rule.width = f.width;
  rule.decimals = f.decimals;
  switch (f.kind) {
    case FormatKind::Best:
      rule.kind = numfmt::Kind::Best;
      break;
    case FormatKind::Fixed:
      rule.kind = numfmt::Kind::Fixed;
      break;
    case FormatKind::Percent:
      rule.kind = numfmt::Kind::Percent;
      break;
    case FormatKind::PValue: {
      // Below the smallest value the decimals show, "<.0001"; otherwise
      // fixed decimals without the leading zero.
      const int d = f.decimals > 0 ? f.decimals : 4;
      if (v < std::pow(10.0, -d)) return "<." + std::string(d - 1, '0') + "1";
      std::string s = numfmt::detail::fixed_digits(v, d, style.ties);
      if (s.starts_with("0.")) s.erase(0, 1);
      return s;
    }
  }
  std::string out;
  numfmt::format_number(rule, v, 0, -1, style, &out);
  return out;
}

}  // namespace halvex
