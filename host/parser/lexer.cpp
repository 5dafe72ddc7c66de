// Lexer of statement text. Every loop advances by at least one byte and stops
// at `n`, so no input can make it read out of bounds or run without end.
#include "host/parser/lexer.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/parser/parser_messages.h"
#include "hostif/missing_value.h"

namespace halvex {
namespace {

bool name_start(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool name_char(unsigned char c) { return std::isalnum(c) || c == '_'; }

// Special missing values ._ and .A-.Z: the ordinary missing value with the
// third byte moved, so that ._ < . < .A < ... < .Z in the byte order.
double special_missing(char c) {
  uint64_t bits = ORDINARY_MISSING_BITS;
  if (c == '_') bits -= (1ull << 40);
  else bits += uint64_t(std::toupper(static_cast<unsigned char>(c)) - 'A' + 1) << 40;
  return std::bit_cast<double>(bits);
}

int month_number(const std::string& m) {
  static const char* names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int i = 0; i < 12; ++i)
    if (m == names[i]) return i + 1;
  return 0;
}

// Cut-off for two-digit years: 26..99 are 19xx, 00..25 are 20xx.
constexpr int kYearCutoff = 1926;

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// ddMMMyy or ddMMMyyyy at s[i..]; advances i. Gives days since 1960.
bool parse_date(const std::string& s, size_t& i, double* days) {
  size_t d0 = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - d0 < 2) ++i;
  if (i == d0) return false;
  int day = std::atoi(s.substr(d0, i - d0).c_str());
  if (i + 3 > s.size()) return false;
  std::string mon = s.substr(i, 3);
  for (char& c : mon) c = char(std::toupper(static_cast<unsigned char>(c)));
  int month = month_number(mon);
  if (!month) return false;
  i += 3;
  size_t y0 = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - y0 < 4) ++i;
  size_t ny = i - y0;
  if (ny != 2 && ny != 4) return false;
  int year = std::atoi(s.substr(y0, ny).c_str());
  if (ny == 2) year += (1900 + year >= kYearCutoff) ? 1900 : 2000;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = mdays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  if (day < 1 || day > last || year < 1582) return false;
  *days = double(days_since_1960(year, month, day));
  return true;
}

// hh:mm[:ss[.fff]] [AM|PM] at s[i..]; gives seconds.
bool parse_time(const std::string& s, size_t& i, double* seconds) {
  double part[3] = {0, 0, 0};
  int nparts = 0;
  while (nparts < 3) {
    size_t p0 = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (nparts == 2 && s[i] == '.'))) ++i;
    if (i == p0 || i - p0 > 12) return false;
    part[nparts++] = std::strtod(s.substr(p0, i - p0).c_str(), nullptr);
    if (i < s.size() && s[i] == ':' && nparts < 3) ++i;
    else break;
  }
  if (nparts < 2 || part[1] >= 60 || part[2] >= 60) return false;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i + 2 <= s.size()) {
    std::string ampm = s.substr(i, 2);
    for (char& c : ampm) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (ampm == "AM" || ampm == "PM") {
      if (part[0] < 1 || part[0] > 12) return false;
      if (ampm == "AM" && part[0] == 12) part[0] = 0;
      if (ampm == "PM" && part[0] < 12) part[0] += 12;
      i += 2;
    }
  }
  *seconds = part[0] * 3600 + part[1] * 60 + part[2];
  return true;
}

bool literal_value(int cls, const std::string& s, double* value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  double days = 0, secs = 0;
  bool ok = false;
  if (cls == LEX_DATE) {
    ok = parse_date(s, i, &days);
    *value = days;
  } else if (cls == LEX_TIME) {
    ok = parse_time(s, i, &secs);
    *value = secs;
  } else {
    ok = parse_date(s, i, &days) && i < s.size() && s[i] == ':' && parse_time(s, ++i, &secs);
    *value = days * 86400.0 + secs;
  }
  while (ok && i < s.size() && s[i] == ' ') ++i;
  return ok && i == s.size();
}

}  // namespace

int64_t days_since_1960(int y, int m, int d) {
  // Days from civil (H. Hinnant's algorithm), shifted from 1970 to 1960.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 3653;
}

std::vector<LexToken> lex_statement_text(const char* text, size_t n, int first_line, std::vector<LexError>* errors) {
  std::vector<LexToken> out;
  size_t i = 0;
  int line = first_line;
  size_t line_start = 0;
  auto col = [&](size_t at) { return int(at - line_start) + 1; };
  auto error = [&](int msg, size_t at, std::string what) {
    if (errors) errors->push_back({msg, line, col(at), std::move(what)});
  };
  auto at = [&](size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(text[k]) : 0; };
  auto push = [&](int cls, size_t start, std::string t, double v) {
    out.push_back({cls, std::move(t), v, line, col(start)});
  };

  while (i < n) {
    unsigned char c = at(i);
    if (c == '\n') {
      ++i;
      ++line;
      line_start = i;
      continue;
    }
    if (std::isspace(c) || c == 0) {
      ++i;
      continue;
    }
    if (c == '/' && at(i + 1) == '*') {  // comment
      size_t start = i;
      int start_line = line;
      size_t start_col_base = line_start;
      i += 2;
      while (i < n && !(text[i] == '*' && at(i + 1) == '/')) {
        if (text[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
        ++i;
      }
      if (i >= n) {
        if (errors) errors->push_back({PMSG_COMMENT_OPEN, start_line, int(start - start_col_base) + 1, "/*"});
        break;
      }
      i += 2;
      continue;
    }
    size_t start = i;
    if (name_start(c)) {
      while (i < n && name_char(at(i))) ++i;
      std::string name(text + start, i - start);
      if (name.size() > LEX_MAX_NAME) error(PMSG_NAME_TOO_LONG, start, name);
      // a.b: a two-level name; name12. or name12.3: a format.
      if (at(i) == '.' && name_start(at(i + 1))) {
        size_t j = i + 1;
        while (j < n && name_char(at(j))) ++j;
        std::string second(text + i + 1, j - i - 1);
        if (second.size() > LEX_MAX_NAME) error(PMSG_NAME_TOO_LONG, i + 1, second);
        i = j;
        push(LEX_COMPOUND, start, std::string(text + start, i - start), ordinary_missing());
        continue;
      }
      if (at(i) == '.' && std::isdigit(at(start + name.size() - 1))) {
        ++i;
        while (i < n && std::isdigit(at(i))) ++i;
        push(LEX_FMT, start, std::string(text + start, i - start), ordinary_missing());
        continue;
      }
      push(LEX_NAME, start, std::move(name), ordinary_missing());
      continue;
    }
    if (c == '$' && name_start(at(i + 1))) {  // character format $char8.
      ++i;
      while (i < n && name_char(at(i))) ++i;
      if (at(i) == '.') {
        ++i;
        while (i < n && std::isdigit(at(i))) ++i;
        push(LEX_FMT, start, std::string(text + start, i - start), ordinary_missing());
      } else {
        push(LEX_UNKNOWN, start, std::string(text + start, i - start), ordinary_missing());
      }
      continue;
    }
    if (std::isdigit(c) || (c == '.' && std::isdigit(at(i + 1)))) {
      bool is_int = true;
      while (i < n && std::isdigit(at(i))) ++i;
      if (at(i) == '.') {
        is_int = false;
        ++i;
        while (i < n && std::isdigit(at(i))) ++i;
      }
      if ((at(i) == 'e' || at(i) == 'E') &&
          (std::isdigit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && std::isdigit(at(i + 2))))) {
        is_int = false;
        i += 2;
        while (i < n && std::isdigit(at(i))) ++i;
      }
      std::string num(text + start, i - start);
      // A number glued to letters (12abc) is not a number.
      if (i < n && name_char(at(i))) {
        while (i < n && name_char(at(i))) ++i;
        std::string bad(text + start, i - start);
        error(PMSG_BAD_NUMBER, start, bad);
        push(LEX_UNKNOWN, start, bad, ordinary_missing());
        continue;
      }
      // Every number a double holds, the subnormal ones too; one too large
      // for it, or not 0 and too small (1e-400 would be 0), is refused.
      double v = 0;
      const auto got = std::from_chars(num.data(), num.data() + num.size(), v, std::chars_format::general);
      if (got.ec == std::errc::result_out_of_range) {
        error(PMSG_NUMBER_OUT_OF_RANGE, start, num);
        v = ordinary_missing();
      } else if (got.ec != std::errc() || got.ptr != num.data() + num.size()) {
        error(PMSG_BAD_NUMBER, start, num);
        v = ordinary_missing();
      }
      push(is_int ? LEX_INT : LEX_NBR, start, std::move(num), v);
      continue;
    }
    if (c == '.') {  // missing-value literals
      unsigned char d = at(i + 1);
      if ((std::isalpha(d) || d == '_') && !name_char(at(i + 2))) {
        i += 2;
        push(LEX_MISSING, start, std::string(text + start, 2), special_missing(char(d)));
      } else {
        ++i;
        push(LEX_MISSING, start, ".", ordinary_missing());
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      char q = char(c);
      std::string s;
      ++i;
      bool closed = false;
      int start_line = line;
      size_t start_col = size_t(col(start));
      while (i < n) {
        if (text[i] == q) {
          if (at(i + 1) == static_cast<unsigned char>(q)) {  // doubled quote
            s.push_back(q);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (text[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
        if (s.size() <= LEX_MAX_QUOTED) s.push_back(text[i]);
        ++i;
      }
      if (!closed) {
        if (errors) errors->push_back({PMSG_QUOTE_OPEN, start_line, int(start_col), std::string(1, q)});
        break;
      }
      if (s.size() > LEX_MAX_QUOTED) {
        error(PMSG_STRING_TOO_LONG, start, std::to_string(LEX_MAX_QUOTED));
        s.resize(LEX_MAX_QUOTED);
      }
      // Suffix letters make a literal of another class.
      size_t j = i;
      while (j < n && name_char(at(j))) ++j;
      std::string suffix(text + i, j - i);
      for (char& ch : suffix) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      int cls = LEX_QS;
      if (suffix == "D") cls = LEX_DATE;
      else if (suffix == "T") cls = LEX_TIME;
      else if (suffix == "DT") cls = LEX_DATETIME;
      else if (suffix == "N") cls = LEX_VLITERAL;
      else if (!suffix.empty()) {
        error(PMSG_BAD_LITERAL, start, std::string(text + start, j - start));
        i = j;
        push(LEX_UNKNOWN, start, std::string(text + start, j - start), ordinary_missing());
        continue;
      }
      i = j;
      double v = ordinary_missing();
      if (cls == LEX_DATE || cls == LEX_TIME || cls == LEX_DATETIME) {
        if (!literal_value(cls, s, &v)) {
          error(PMSG_BAD_LITERAL, start, std::string(text + start, j - start));
          v = ordinary_missing();
        }
      }
      if (cls == LEX_VLITERAL && (s.empty() || s.size() > LEX_MAX_NAME)) error(PMSG_NAME_TOO_LONG, start, s);
      push(cls, start, std::move(s), v);
      out.back().line = start_line;  // a string may run over lines
      out.back().column = int(start_col);
      continue;
    }
    int cls = LEX_UNKNOWN;
    switch (c) {
      case ';':
        cls = LEX_ENDJB;
        break;
      case '(':
        cls = LEX_LPAREN;
        break;
      case ')':
        cls = LEX_RPAREN;
        break;
      case ',':
        cls = LEX_COMMA;
        break;
      case '-':
        cls = LEX_MINUS;
        break;
      case '/':
        cls = LEX_SLASH;
        break;
      case ':':
        cls = LEX_COLON;
        break;
      case '=':
        cls = LEX_EQUALS;
        break;
      default:
        break;
    }
    ++i;
    // A multi-byte character stays one unknown token.
    if (cls == LEX_UNKNOWN && c >= 0x80)
      while (i < n && (at(i) & 0xC0) == 0x80) ++i;
    push(cls, start, std::string(text + start, i - start), ordinary_missing());
  }
  out.push_back({LEX_EOF, "", ordinary_missing(), line, col(i < n ? i : n)});
  return out;
}

}  // namespace halvex
