// Table 10: the host's tree services.
#pragma once
#include <cstdint>

struct TreeServices {
  uint32_t size;  // sizeof(TreeServices)
};
