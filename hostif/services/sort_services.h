// Table 472: external sort.
#pragma once
#include <cstdint>

struct SortServices {
  uint32_t size;  // sizeof(SortServices)
};
