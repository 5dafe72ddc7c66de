// 16-bit Unicode (UTF-16 unit) text: upper case and letter-or-digit class,
// through the kernel's national-language service when the session has one,
// else through built-in tables.
#pragma once
#include <cstddef>

// Upper-cases `n` units of `text` in place.
void wide_upcase(char16_t* text, size_t n);

// 1 when the unit is a letter or a decimal digit, else 0.
int wide_is_alnum(char16_t unit);
