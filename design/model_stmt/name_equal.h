// The equality of names that the model statements use: equal lengths, or
// equal lengths with trailing blanks ignored, and equal without case.
#pragma once
#include "support/text/padded_text.h"

namespace model_stmt {

inline bool names_equal(const char* a, int la, const char* b, int lb) {
  if (la != lb && trimmed_length(a, la) != trimmed_length(b, lb)) return false;
  return compare_names_nocase(a, la, b, lb, nullptr) == 0;
}

}  // namespace model_stmt
