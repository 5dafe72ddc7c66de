// Text made safe for HTML and SVG: markup characters escaped, control
// characters and bytes that are not UTF-8 replaced, so that no user text can
// break the document's structure.
#pragma once
#include <string>
#include <string_view>

namespace halvex {

void append_escaped(std::string& out, std::string_view text);
std::string html_escape(std::string_view text);

}  // namespace halvex
