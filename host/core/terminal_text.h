// Text from data made safe to show on a terminal: a C0 control character
// (an escape sequence's ESC, BEL, a carriage return, ...) or DEL in a value
// or label would move the viewer's cursor, clear or retitle the window.
// Each becomes '?', as in the HTML report; a tab and a line end stay in a
// log line and become a blank in one line of the listing.
#pragma once
#include <string>
#include <string_view>

namespace halvex {

// True when `text` holds a byte that terminal_text replaces.
bool has_terminal_controls(std::string_view text, bool one_line);
// One byte as terminal_text shows it.
char terminal_char(char c, bool one_line);
// `text` with its controls replaced; `one_line` also makes a tab or a line
// end a blank.
std::string terminal_text(std::string_view text, bool one_line);

}  // namespace halvex
