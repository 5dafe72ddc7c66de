// Table 31: the statement parser, its token stream and lists.
#pragma once
#include <cstdint>

struct ParserServices {
  uint32_t size;  // sizeof(ParserServices)
};
