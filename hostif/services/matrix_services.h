// Table 11: the host's matrix services.
#pragma once
#include <cstdint>

struct MatrixServices {
  uint32_t size;  // sizeof(MatrixServices)
};
