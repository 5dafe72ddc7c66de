// How the host writes numbers and texts by a format: parses a format text and
// renders values by it. Header-only, one implementation for every writer of
// the host: the data sets' formatted values and the `vqvaluetext` extension
// (style kDataSetStyle) and the listing and HTML cells of the output system
// (style kListingStyle). The two writers differ on purpose in a few rules;
// each such rule is a named field of NumberStyle. Pure functions of their
// inputs: safe to call from any number of threads.
//
// Formats: BESTw. (most significant digits that fit), w.d and Fw.d (fixed
// decimals), COMMAw.d (thousands separators), PERCENTw.d (value x 100 with a
// "%"), Ew. (scientific), $w. and $CHARw. (text). Missing numbers print as
// "." or the special missing letter ("A".."Z", "_").
#pragma once
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hostif/ext/vqvaluetext.h"
#include "hostif/missing_value.h"

namespace numfmt {

enum class Kind { Best, Fixed, Comma, Percent, Exp, Char };

struct FormatRule {
  Kind kind = Kind::Best;   // what renders the value
  int width = 12;           // output width in characters
  int decimals = 0;         // decimals (Fixed, Comma, Percent)
  bool width_given = true;  // false: the default width (texts then keep their own length)
};

inline constexpr int kMaxWidth = 32767;      // character formats
inline constexpr int kMaxNumericWidth = 32;  // numeric formats

// Status codes: those the `vqvaluetext` extension hands on.
inline constexpr int kOk = VQVT_OK;
inline constexpr int kTruncated = VQVT_NOTE_TRUNCATED;
inline constexpr int kScaled = VQVT_NOTE_SCALED;
inline constexpr int kStars = VQVT_NOTE_STARS;
inline constexpr int kBadFormat = VQVT_BAD_FORMAT;

// The rules in which the host's writers differ. Data sets and the extension
// fill a field of fixed width, as stored formatted values must; listings and
// HTML cells write the number as printf would and let the table lay it out.

// How a digit string is cut when the next digit is a 5 and the value lies
// on (or near) the half.
enum class TieRounding {
  HalfAwayFromZero,  // the value's 17 significant decimal digits, cut and
                     // rounded half up in magnitude: an exact half goes away
                     // from zero (341.125 to two decimals is 341.13, -0.25
                     // to one is -0.3)
  NearestBinary,     // the binary value rounded exactly, as printf does: an
                     // exact half goes to the even digit (341.125 is 341.12,
                     // 0.375 to two digits is 0.38)
};
// Values stored just below a half (0.285 is 0.28499999999999998) round down
// under both rules.

// How BESTw. picks among the forms of a number.
enum class BestSearch {
  FixedOrExponent,  // from 15 significant digits down: the fixed form when it
                    // fits, else the exponent form
  PrintfG,          // from w-1 significant digits down: the one form printf's
                    // %g chooses (exponent below 1e-4 or from 10^digits up)
};

// The "0" before the point of a BEST value below 1.
enum class LeadingZero {
  KeepWhenFits,  // "0.5"; ".5" only when no form with the zero fits
  Drop,          // always ".5", as narrow numeric columns do
};

// The exponent form of a BEST value.
enum class ExponentForm {
  Shortest,  // "7.82E-6": capital E, no plus, no leading zeros
  Printf,    // "7.82e-06": as printf's %g, sign and at least two digits
};

// How PERCENTw.d shows a negative value.
enum class NegativePercent {
  Parentheses,  // "(1.79%)"; one that rounds to zero shows as "0.0%"
  MinusSign,    // "-1.79%", the sign kept even when the value rounds to zero
};

// Which characters of a host missing value are shown as themselves.
enum class MissingLetters {
  AsStored,   // the value's own character, whatever it is
  NamedOnly,  // '.', '_', '-' and 'A'..'Z'; any other shows as '.'
};

struct NumberStyle {
  TieRounding ties;                  // rounding of the last digit kept
  BestSearch best;                   // how BESTw. chooses its form
  LeadingZero leading_zero;          // "0.5" or ".5" in BESTw.
  ExponentForm exponent;             // "1E-6" or "1e-06" in BESTw.
  NegativePercent negative_percent;  // "(1.8%)" or "-1.8%"
  MissingLetters missing;            // which missing characters show as themselves
  bool fit_width;                    // the text fills exactly the width: fixed formats give up
                                     // decimals, then w.d turns to BESTw., the rest to
                                     // asterisks; padded on the left. Otherwise never
                                     // shortened or padded; a BEST value that fits no width
                                     // is written with two digits and an exponent
  bool huge_fixed_as_best;           // w.d writes values of magnitude 1e30 and above by BESTw.
};

// Formatted values of data sets and the `vqvaluetext` extension.
inline constexpr NumberStyle kDataSetStyle{TieRounding::HalfAwayFromZero,
                                           BestSearch::FixedOrExponent,
                                           LeadingZero::KeepWhenFits,
                                           ExponentForm::Shortest,
                                           NegativePercent::Parentheses,
                                           MissingLetters::AsStored,
                                           /*fit_width=*/true,
                                           /*huge_fixed_as_best=*/false};

// Listing and HTML cells of the output system.
inline constexpr NumberStyle kListingStyle{TieRounding::NearestBinary, BestSearch::PrintfG,
                                           LeadingZero::Drop,          ExponentForm::Printf,
                                           NegativePercent::MinusSign, MissingLetters::NamedOnly,
                                           /*fit_width=*/false,        /*huge_fixed_as_best=*/true};

// Host missing values: top 16 bits set; bits 40-47 hold the complement of
// the missing value's character ('.' ordinary, 'A'..'Z', '_').
inline bool is_missing(double v) { return is_host_missing(v); }
inline char missing_char(double v) { return host_missing_char(v); }

// The character a value shows as when it is no number: its missing letter
// under the style's rule, '.' for any other NaN or infinity; 0 for a number.
inline char missing_letter(double v, MissingLetters rule) {
  if (is_missing(v)) {
    const char c = missing_char(v);
    if (rule == MissingLetters::AsStored) return c;
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == '.' || u == '_' || u == '-' || (u >= 'A' && u <= 'Z')) return c;
    return '.';
  }
  if (!std::isfinite(v)) return '.';
  return 0;
}

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Parses a format by name and parts. The name is case-insensitive; "" and
// "F" are the w.d format. Returns kOk or kBadFormat.
inline int rule_from_parts(std::string_view name, int width, int decimals, FormatRule* out) {
  std::string n;
  for (char c : name) n.push_back(upper(c));
  FormatRule s;
  int def = 12;
  if (n == "BEST") {
    s.kind = Kind::Best;
    def = 12;
  } else if (n.empty() || n == "F") {
    s.kind = Kind::Fixed;
    def = 12;
  } else if (n == "COMMA") {
    s.kind = Kind::Comma;
    def = 6;
  } else if (n == "PERCENT") {
    s.kind = Kind::Percent;
    def = 6;
  } else if (n == "E") {
    s.kind = Kind::Exp;
    def = 12;
  } else if (n == "$" || n == "$CHAR") {
    s.kind = Kind::Char;
    def = 8;
  } else return kBadFormat;
  if (width < 0 || decimals < 0) return kBadFormat;
  s.width_given = width > 0;
  s.width = width > 0 ? width : def;
  s.decimals = decimals;
  if (s.kind == Kind::Char) {
    if (s.width > kMaxWidth) return kBadFormat;
  } else {
    if (s.width > kMaxNumericWidth) return kBadFormat;
    if (s.kind == Kind::Exp && s.width < 7) return kBadFormat;
    if (s.decimals > 0 && s.decimals >= s.width) return kBadFormat;
  }
  *out = s;
  return kOk;
}

// Parses a format text "NAMEw.d" ("BEST12.", "8.3", "$10.", "PERCENT8.1").
inline int parse_format(std::string_view text, FormatRule* out) {
  size_t i = 0;
  std::string name;
  if (i < text.size() && text[i] == '$') name.push_back(text[i++]);
  while (i < text.size() && (std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_'))
    name.push_back(text[i++]);
  int w = 0, d = 0;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    w = w * 10 + (text[i++] - '0');
    digits = true;
    if (w > kMaxWidth) return kBadFormat;
  }
  if (i >= text.size() || text[i] != '.') return kBadFormat;
  ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    d = d * 10 + (text[i++] - '0');
    if (d > 99) return kBadFormat;
  }
  if (i != text.size()) return kBadFormat;
  if (name.empty() && !digits) return kBadFormat;
  return rule_from_parts(name, w, d, out);
}

// The format as text, e.g. "BEST12." or "8.2".
inline std::string rule_text(const FormatRule& s) {
  const char* names[] = {"BEST", "", "COMMA", "PERCENT", "E", "$"};
  std::string t = names[static_cast<int>(s.kind)];
  if (s.width_given) t += std::to_string(s.width);
  t += ".";
  if (s.decimals > 0) t += std::to_string(s.decimals);
  return t;
}

namespace detail {

// The 17 significant digits that identify |v| exactly, and its decimal
// exponent: |v| = D1.D2...D17 x 10^exp.
inline void exact_digits(double v, std::string* digits, int* exp) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16e", std::fabs(v));
  std::string s(buf);
  size_t e = s.find('e');
  *exp = std::atoi(s.c_str() + e + 1);
  digits->clear();
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits->push_back(s[i]);
}

// Rounds a digit string to `keep` digits, half away from zero (0.25 to one
// digit is 0.3). A carry out of the first digit raises the exponent.
// keep <= 0 rounds to a single "0" or "1".
inline void round_digits(std::string* d, int* exp, int keep) {
  if (keep >= static_cast<int>(d->size())) return;
  if (keep < 0) {
    *d = "0";
    return;
  }
  const bool up = (*d)[keep] >= '5';
  d->resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && (*d)[i] == '9') (*d)[i--] = '0';
    if (i >= 0) ++(*d)[i];
    else {
      d->insert(d->begin(), '1');
      ++*exp;
      if (keep > 0) d->pop_back();
    }
  }
  if (d->empty()) *d = "0";
}

// Significant digits and decimal exponent of |v| rounded to `sig` digits
// under the tie rule: |v| ~ D1.D2... x 10^exp.
inline void digits_of(double v, int sig, TieRounding ties, std::string* digits, int* exp) {
  if (ties == TieRounding::HalfAwayFromZero) {
    exact_digits(v, digits, exp);
    round_digits(digits, exp, sig);
    return;
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*e", sig - 1, std::fabs(v));
  const char* e = std::strchr(buf, 'e');
  *exp = std::atoi(e + 1);
  digits->clear();
  for (const char* c = buf; c != e; ++c)
    if (*c != '.') digits->push_back(*c);
}

// |v| in fixed notation with exactly `dec` decimals, rounded under the tie rule.
inline std::string fixed_digits(double v, int dec, TieRounding ties) {
  if (ties == TieRounding::NearestBinary) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", dec, std::fabs(v));
    return buf;
  }
  std::string d;
  int e = 0;
  exact_digits(v, &d, &e);
  const int keep = e + 1 + dec;  // digits left of the cut
  if (keep < 0 || (keep == 0 && d[0] < '5') || v == 0) {
    return dec > 0 ? "0." + std::string(dec, '0') : "0";
  }
  if (keep == 0) {  // rounds up to one unit in the last place
    d = "1";
    e += 1;
  } else {
    round_digits(&d, &e, keep);
  }
  // d now holds the digits down to 10^-dec (possibly fewer after a carry: pad).
  std::string all = d;
  const int want = e + 1 + dec;
  while (static_cast<int>(all.size()) < want) all.push_back('0');
  std::string ip, fp;
  if (e >= 0) {
    ip = all.substr(0, e + 1);
    fp = all.substr(e + 1);
  } else {
    ip = "0";
    fp = std::string(-e - 1, '0') + all;
  }
  fp.resize(dec, '0');
  return dec > 0 ? ip + "." + fp : ip;
}

// The fixed form of D1.D2... x 10^exp, trailing zeros of the fraction dropped.
inline std::string fixed_from_digits(const std::string& d, int exp, bool negative) {
  std::string ip, fp;
  if (exp >= 0) {
    for (int i = 0; i <= exp; ++i) ip.push_back(i < static_cast<int>(d.size()) ? d[i] : '0');
    if (static_cast<int>(d.size()) > exp + 1) fp = d.substr(exp + 1);
  } else {
    ip = "0";
    fp = std::string(-exp - 1, '0') + d;
  }
  while (!fp.empty() && fp.back() == '0') fp.pop_back();
  std::string r = negative ? "-" : "";
  r += ip;
  if (!fp.empty()) r += "." + fp;
  return r;
}

// The exponent form of D1.D2... x 10^exp; `trim` drops trailing zeros of
// the mantissa.
inline std::string exp_from_digits(std::string d, int exp, bool negative, ExponentForm form, bool trim = true) {
  if (trim)
    while (d.size() > 1 && d.back() == '0') d.pop_back();
  std::string r = negative ? "-" : "";
  r += d.substr(0, 1);
  if (d.size() > 1) r += "." + d.substr(1);
  if (form == ExponentForm::Shortest) {
    r += "E" + std::to_string(exp);
  } else {
    const int a = exp < 0 ? -exp : exp;
    r += exp < 0 ? "e-" : "e+";
    if (a < 10) r += "0";
    r += std::to_string(a);
  }
  return r;
}

inline std::string pad_left(const std::string& s, int width) {
  if (static_cast<int>(s.size()) >= width) return s;
  return std::string(width - s.size(), ' ') + s;
}

// BESTw.: the representation with the most significant digits that fits in
// w characters, as the style searches for it. Status kScaled when fewer than
// the 15 digits that identify a double were kept.
inline int best(double v, int w, const NumberStyle& st, std::string* out) {
  if (v == 0) {
    *out = "0";
    return kOk;
  }
  const bool neg = v < 0;
  std::string d;
  int e = 0;
  // A whole number that fits is written whole.
  if (std::fabs(v) < 1e15 && v == std::floor(v)) {
    digits_of(v, 15, st.ties, &d, &e);
    std::string f = fixed_from_digits(d, e, neg);
    if (static_cast<int>(f.size()) <= w) {
      *out = f;
      return kOk;
    }
  }
  const bool printf_g = st.best == BestSearch::PrintfG;
  const int top = printf_g ? std::max(w - 1, 1) : 15;
  // With KeepWhenFits the first pass keeps the "0" before a point and the
  // second drops it (".5") for widths too narrow for any form with it.
  const int first_pass = st.leading_zero == LeadingZero::KeepWhenFits ? 0 : 1;
  for (int pass = first_pass; pass < 2; ++pass) {
    for (int sig = top; sig >= 1; --sig) {
      digits_of(v, sig, st.ties, &d, &e);
      std::string f = fixed_from_digits(d, e, neg);
      if (pass == 1 && f.compare(neg ? 1 : 0, 2, "0.") == 0) f.erase(neg ? 1 : 0, 1);
      const int status = sig >= 15 ? kOk : kScaled;
      std::string x = exp_from_digits(d, e, neg, st.exponent);
      if (printf_g) {
        const std::string& t = (e >= -4 && e < sig) ? f : x;
        if (static_cast<int>(t.size()) <= w) {
          *out = t;
          return status;
        }
        continue;
      }
      if (static_cast<int>(f.size()) <= w) {
        *out = f;
        return status;
      }
      if (static_cast<int>(x.size()) <= w) {
        *out = x;
        return kScaled;
      }
    }
  }
  if (!st.fit_width) {
    digits_of(v, 2, st.ties, &d, &e);
    *out = exp_from_digits(d, e, neg, st.exponent, /*trim=*/false);
    return kScaled;
  }
  *out = std::string(w, '*');
  return kStars;
}

inline std::string group_thousands(const std::string& ip) {
  std::string r;
  int n = static_cast<int>(ip.size());
  for (int i = 0; i < n; ++i) {
    r.push_back(ip[i]);
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) r.push_back(',');
  }
  return r;
}

// Fixed decimals (w.d, COMMAw.d, PERCENTw.d). Fitting the width: fewer
// decimals when the value does not fit, then BESTw. (w.d) or asterisks.
inline int fixed(const FormatRule& s, double v, int w, int dec, const NumberStyle& st, std::string* out) {
  if (s.kind == Kind::Fixed && st.huge_fixed_as_best && std::fabs(v) >= 1e30) return best(v, w, st, out);
  const bool percent = s.kind == Kind::Percent;
  double x = percent ? v * 100.0 : v;
  // A percent whose hundredfold overflows is wider than any field.
  if (st.fit_width && !std::isfinite(x)) {
    *out = std::string(w, '*');
    return kStars;
  }
  int status = kOk;
  const int fewest = st.fit_width ? 0 : dec;
  for (int d = dec; d >= fewest; --d) {
    std::string t = fixed_digits(x, d, st.ties);
    // A negative value that rounds to zero shows as zero, without a sign,
    // except as a percent with a minus sign, which keeps printf's "-0.0".
    const bool minus_percent = percent && st.negative_percent == NegativePercent::MinusSign;
    const bool negative = minus_percent ? std::signbit(x) : x < 0 && t.find_first_not_of("0.") != std::string::npos;
    const bool paren = percent && negative && !minus_percent;
    if (negative && !paren) t = "-" + t;
    if (s.kind == Kind::Comma) {
      const bool neg = !t.empty() && t[0] == '-';
      std::string body = neg ? t.substr(1) : t;
      size_t dot = body.find('.');
      std::string ip = body.substr(0, dot), fp = dot == std::string::npos ? "" : body.substr(dot);
      t = (neg ? "-" : "") + group_thousands(ip) + fp;
    }
    if (percent) t = paren ? "(" + t + "%)" : t + "%";
    if (!st.fit_width || static_cast<int>(t.size()) <= w) {
      *out = t;
      return status;
    }
    status = kScaled;
  }
  if (s.kind == Kind::Fixed) {
    int sb = best(v, w, st, out);
    return sb == kStars ? kStars : kScaled;
  }
  *out = std::string(w, '*');
  return kStars;
}

inline int exponential(double v, int w, std::string* out) {
  int mant = w - 7;  // sign, "d.", "E+dd"
  if (mant < 0) mant = 0;
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.*E", mant, v);
  std::string t(buf);
  if (static_cast<int>(t.size()) > w) {
    *out = std::string(w, '*');
    return kStars;
  }
  *out = t;
  return kOk;
}

}  // namespace detail

// Renders a number by a format in the style's manner; with fit_width
// right-justified in `width` characters (0: the format's width).
// `decimals` < 0 keeps the format's decimals.
inline int format_number(const FormatRule& s, double v, int width, int decimals, const NumberStyle& style,
                         std::string* out) {
  const int w = width > 0 ? width : s.width;
  const int dec = decimals >= 0 ? decimals : s.decimals;
  std::string t;
  int status = kOk;
  if (is_missing(v) || !std::isfinite(v)) {
    t = std::string(1, missing_letter(v, style.missing));
  } else {
    switch (s.kind) {
      case Kind::Best:
        status = detail::best(v, w, style, &t);
        break;
      case Kind::Exp:
        status = detail::exponential(v, w, &t);
        break;
      case Kind::Char:
        status = detail::best(v, w, style, &t);
        break;
      default:
        status = detail::fixed(s, v, w, dec, style, &t);
        break;
    }
  }
  if (!style.fit_width) {
    *out = t;
    return status;
  }
  if (static_cast<int>(t.size()) > w) {
    t = std::string(w, '*');
    status = kStars;
  }
  *out = detail::pad_left(t, w);
  return status;
}

// The data-set style, as data sets and the `vqvaluetext` extension write.
inline int format_number(const FormatRule& s, double v, int width, int decimals, std::string* out) {
  return format_number(s, v, width, decimals, kDataSetStyle, out);
}

// Bytes of the first `chars` UTF-8 characters of `text` (whole characters only).
inline size_t utf8_prefix(std::string_view text, size_t chars) {
  size_t i = 0, n = 0;
  while (i < text.size() && n < chars) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > text.size()) break;
    i += len;
    ++n;
  }
  return i;
}

// Renders a text left-justified: cut at `width` characters (0: the format's
// width, or the text itself when the format has no width), never padded.
inline int format_text(const FormatRule& s, std::string_view text, int width, std::string* out) {
  int w = width > 0 ? width : (s.width_given ? s.width : 0);
  if (w <= 0) {
    *out = std::string(text);
    return kOk;
  }
  size_t keep = utf8_prefix(text, static_cast<size_t>(w));
  *out = std::string(text.substr(0, keep));
  if (keep < text.size() && text.substr(keep).find_first_not_of(' ') != std::string_view::npos) return kTruncated;
  return kOk;
}

}  // namespace numfmt
