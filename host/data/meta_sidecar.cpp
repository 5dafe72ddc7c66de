// Reading and writing the data-set sidecar with a minimal JSON parser.
#include "host/data/meta_sidecar.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace halvex {

namespace {

struct Json {
  std::string_view t;
  size_t i = 0;
  std::string error;

  int line() const {
    int n = 1;
    for (size_t k = 0; k < i && k < t.size(); ++k) n += t[k] == '\n';
    return n;
  }
  bool fail(const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(line()) + ": " + what;
    return false;
  }
  void ws() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  }
  bool eat(char c) {
    ws();
    if (i < t.size() && t[i] == c) { ++i; return true; }
    return false;
  }
  bool string(std::string* s) {
    ws();
    if (i >= t.size() || t[i] != '"') return fail("a string was expected");
    ++i;
    s->clear();
    while (i < t.size() && t[i] != '"') {
      char c = t[i++];
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c == '\\') {
        if (i >= t.size()) break;
        char e = t[i++];
        switch (e) {
          case '"': case '\\': case '/': s->push_back(e); break;
          case 'n': s->push_back('\n'); break;
          case 't': s->push_back('\t'); break;
          case 'r': s->push_back('\r'); break;
          case 'b': s->push_back('\b'); break;
          case 'f': s->push_back('\f'); break;
          case 'u': {
            if (i + 4 > t.size()) return fail("a bad \\u escape");
            unsigned cp = 0;
            for (int k = 0; k < 4; ++k) {
              char h = t[i++];
              cp <<= 4;
              if (h >= '0' && h <= '9') cp |= h - '0';
              else if (h >= 'a' && h <= 'f') cp |= h - 'a' + 10;
              else if (h >= 'A' && h <= 'F') cp |= h - 'A' + 10;
              else return fail("a bad \\u escape");
            }
            if (cp >= 0xD800 && cp <= 0xDFFF) return fail("a surrogate in a \\u escape");
            // A NUL would end the text wherever it is passed on as a C string.
            if (cp == 0) return fail("\\u0000 (a NUL character) in a string");
            if (cp < 0x80) s->push_back(static_cast<char>(cp));
            else if (cp < 0x800) {
              s->push_back(static_cast<char>(0xC0 | (cp >> 6)));
              s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
              s->push_back(static_cast<char>(0xE0 | (cp >> 12)));
              s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
              s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
            break;
          }
          default: return fail("a bad escape in a string");
        }
      } else {
        s->push_back(c);
      }
    }
    if (i >= t.size()) return fail("a string is not closed");
    ++i;
    return true;
  }
  bool integer(int* v) {
    ws();
    size_t start = i;
    long long x = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      x = x * 10 + (t[i++] - '0');
      if (x > 1000000) return fail("a number is too large");
    }
    if (i == start) return fail("a whole number was expected");
    *v = static_cast<int>(x);
    return true;
  }
  bool integer64(int64_t* v) {
    ws();
    size_t start = i;
    int64_t x = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      x = x * 10 + (t[i++] - '0');
      if (x > (int64_t{1} << 53)) return fail("a number is too large");
    }
    if (i == start) return fail("a whole number was expected");
    *v = x;
    return true;
  }
};

// {"I": [3, 17], "A": [5]} into (observation, character) pairs in row order.
bool parse_special_missing(Json& j, ColumnMeta* c) {
  if (!j.eat('{')) return j.fail("'{' was expected");
  if (j.eat('}')) return true;
  do {
    std::string key;
    if (!j.string(&key)) return false;
    if (key.size() != 1 || key[0] == '.' || key[0] < 0x21 || key[0] > 0x7E)
      return j.fail("\"" + key + "\" is not the character of a special missing value");
    if (!j.eat(':') || !j.eat('[')) return j.fail("':' and a list of observations were expected");
    if (!j.eat(']')) {
      do {
        int64_t row = 0;
        if (!j.integer64(&row)) return false;
        if (row < 1) return j.fail("observations are numbered from 1");
        c->special_missing.push_back({row, key[0]});
      } while (j.eat(','));
      if (!j.eat(']')) return j.fail("']' was expected");
    }
  } while (j.eat(','));
  if (!j.eat('}')) return j.fail("'}' was expected");
  std::sort(c->special_missing.begin(), c->special_missing.end());
  for (size_t k = 1; k < c->special_missing.size(); ++k)
    if (c->special_missing[k].first == c->special_missing[k - 1].first)
      return j.fail("observation " + std::to_string(c->special_missing[k].first) + " is listed twice");
  return true;
}

bool parse_column(Json& j, ColumnMeta* c) {
  if (!j.eat('{')) return j.fail("'{' was expected");
  if (j.eat('}')) return true;
  do {
    std::string key;
    if (!j.string(&key)) return false;
    if (!j.eat(':')) return j.fail("':' was expected");
    if (key == "type") {
      if (!j.string(&c->type)) return false;
      if (c->type != "num" && c->type != "char") return j.fail("type must be \"num\" or \"char\"");
    } else if (key == "length") {
      if (!j.integer(&c->length)) return false;
      if (c->length < 1 || c->length > 32767) return j.fail("length must be 1 to 32767");
    } else if (key == "label") {
      if (!j.string(&c->label)) return false;
    } else if (key == "format") {
      if (!j.string(&c->format)) return false;
    } else if (key == "special_missing") {
      if (!parse_special_missing(j, c)) return false;
    } else {
      return j.fail("unknown key \"" + key + "\"");
    }
  } while (j.eat(','));
  if (!j.eat('}')) return j.fail("'}' was expected");
  return true;
}

void put_string(std::string* out, const std::string& s) {
  out->push_back('"');
  for (char c : s) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\t': *out += "\\t"; break;
      case '\r': *out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
          *out += buf;
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

}  // namespace

bool parse_meta(std::string_view text, DataSetMeta* out, std::string* error) {
  *out = DataSetMeta{};
  Json j;
  j.t = text;
  auto done = [&](bool ok) {
    if (!ok) *error = j.error;
    return ok;
  };
  if (!j.eat('{')) return done(j.fail("'{' was expected"));
  if (!j.eat('}')) {
    do {
      std::string key;
      if (!j.string(&key)) return done(false);
      if (!j.eat(':')) return done(j.fail("':' was expected"));
      if (key == "label") {
        if (!j.string(&out->label)) return done(false);
      } else if (key == "columns") {
        if (!j.eat('{')) return done(j.fail("'{' was expected"));
        if (!j.eat('}')) {
          do {
            ColumnMeta c;
            if (!j.string(&c.name)) return done(false);
            if (!j.eat(':')) return done(j.fail("':' was expected"));
            if (!parse_column(j, &c)) return done(false);
            out->columns.push_back(std::move(c));
          } while (j.eat(','));
          if (!j.eat('}')) return done(j.fail("'}' was expected"));
        }
      } else {
        return done(j.fail("unknown key \"" + key + "\""));
      }
    } while (j.eat(','));
    if (!j.eat('}')) return done(j.fail("'}' was expected"));
  }
  j.ws();
  if (j.i != text.size()) return done(j.fail("text after the end"));
  return true;
}

std::string write_meta(const DataSetMeta& meta) {
  std::string out = "{\"label\": ";
  put_string(&out, meta.label);
  out += ",\n \"columns\": {";
  for (size_t k = 0; k < meta.columns.size(); ++k) {
    const ColumnMeta& c = meta.columns[k];
    out += k ? ",\n  " : "\n  ";
    put_string(&out, c.name);
    out += ": {\"type\": ";
    put_string(&out, c.type);
    out += ", \"length\": " + std::to_string(c.length);
    if (!c.label.empty()) { out += ", \"label\": "; put_string(&out, c.label); }
    if (!c.format.empty()) { out += ", \"format\": "; put_string(&out, c.format); }
    if (!c.special_missing.empty()) {
      std::map<char, std::vector<int64_t>> by_char;
      for (const auto& [row, ch] : c.special_missing) by_char[ch].push_back(row);
      out += ", \"special_missing\": {";
      bool first = true;
      for (const auto& [ch, rows] : by_char) {
        out += first ? "" : ", ";
        first = false;
        put_string(&out, std::string(1, ch));
        out += ": [";
        for (size_t r = 0; r < rows.size(); ++r) out += (r ? ", " : "") + std::to_string(rows[r]);
        out += "]";
      }
      out += "}";
    }
    out += "}";
  }
  out += "}}\n";
  return out;
}

}  // namespace halvex
