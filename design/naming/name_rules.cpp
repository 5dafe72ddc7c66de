// VALIDVARNAME, number-like level texts and the coded texts of levels.
#include "design/naming/name_rules.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "support/host/host_access_design.h"
#include "support/text/padded_text.h"

namespace {

// The option's text, compared without regard to case and trailing blanks.
bool validvarname_equals(const char* value) {
  char buffer[8];
  if (host_get_char_option("VALIDVARNAME", buffer, sizeof buffer) != 0) return false;
  const int n = trimmed_length(buffer, sizeof buffer);
  return n == static_cast<int>(std::strlen(value)) && strncasecmp(buffer, value, n) == 0;
}

// The short-name stem of the codings that number their levels, or null.
const char* coded_stem(int code) {
  switch (code) {
    case 1:
      return "OEFF";
    case 3:
      return "OREF";
    case 4:
      return "POLY";
    case 5:
      return "OPOLY";
    case 8:
      return "OORD";
    case 10:
      return "OBATH";
    default:
      return nullptr;
  }
}

}  // namespace

int column_name_width() { return validvarname_equals("V6") ? 8 : 32; }

bool validvarname_is_any() { return validvarname_equals("ANY"); }

void rewrite_number_text(char* text, int length, bool any) {
  if (any) return;
  const int n = trimmed_length(text, length);
  if (n > 0 && text[0] == 'E') return;
  for (int i = 0; i < n; ++i)
    if (std::strchr("1234567890.-+E", text[i]) == nullptr || text[i] == '\0') return;
  for (int i = 0; i < n; ++i) {
    if (text[i] == '+') text[i] = 'P';
    else if (text[i] == '-') text[i] = 'N';
    else if (text[i] == '.') text[i] = 'D';
  }
}

void coded_level_texts(int code, int k, const char* formatted, int width, char* name_out, char* label_out) {
  std::memset(name_out, ' ', COLUMN_NAME_MAX);
  std::memset(label_out, ' ', COLUMN_LABEL_MAX);
  if (code == 6) return;
  if (const char* stem = coded_stem(code)) {
    char text[48];
    int n = std::snprintf(text, sizeof text, "%s%d", stem, k);
    copy_padded(text, n, name_out, COLUMN_NAME_MAX);
    n = std::snprintf(text, sizeof text, "%s %d", stem, k);
    copy_padded(text, n, label_out, COLUMN_LABEL_MAX);
    return;
  }
  copy_padded(formatted, width, name_out, COLUMN_NAME_MAX);
  copy_padded(formatted, width, label_out, COLUMN_LABEL_MAX);
}

int coded_text_width(int code, int k) {
  switch (code) {
    case 1:
    case 3:
    case 4:
    case 8:
      return static_cast<int>(std::floor(std::log10(k + 0.5) + 5.0));
    case 5:
    case 10:
      return static_cast<int>(std::floor(std::log10(k + 0.5) + 6.0));
    default:
      return -1;
  }
}
