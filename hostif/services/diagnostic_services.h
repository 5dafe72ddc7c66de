// Table 197: diagnostics.
#pragma once
#include <cstdint>

struct DiagnosticServices {
  uint32_t size;  // sizeof(DiagnosticServices)
};
