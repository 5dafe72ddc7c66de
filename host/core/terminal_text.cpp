// Terminal-safe text; see terminal_text.h.
#include "host/core/terminal_text.h"

namespace halvex {
namespace {

// '?' for a control, ' ' for a tab or line end in one line, 0 to keep the byte.
char replacement(char c, bool one_line) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (c == '\t' || c == '\n') return one_line ? ' ' : 0;
  return u < 0x20 || u == 0x7F ? '?' : 0;
}

}  // namespace

char terminal_char(char c, bool one_line) {
  const char r = replacement(c, one_line);
  return r != 0 ? r : c;
}

bool has_terminal_controls(std::string_view text, bool one_line) {
  for (char c : text)
    if (replacement(c, one_line) != 0) return true;
  return false;
}

std::string terminal_text(std::string_view text, bool one_line) {
  std::string out(text);
  for (char& c : out)
    if (char r = replacement(c, one_line)) c = r;
  return out;
}

}  // namespace halvex
