// Length of a NUL-terminated UTF-16 text. Portable: no host calls.
#pragma once
#include <cstddef>

// Number of 16-bit units before the terminating zero; 0 for null.
size_t wide_length(const char16_t* text);
