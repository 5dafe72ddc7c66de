// Table 4: national-language services of the session (name normalization,
// comparison under the session's collation, locale).
#pragma once
#include <cstdint>

struct NlsServices {
  uint32_t size;  // sizeof(NlsServices)
  // Compares two names under the session collation; result as compare_names_nocase.
  int (*nls_compare)(const char* a, int la, const char* b, int lb, void* context);
};
