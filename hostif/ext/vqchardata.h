// Interface of the host extension `vqchardata`: the Unicode character classes
// of UTF-16 units. The national-language service loads it on first use (its
// load_chardata slot) and keeps the handle in NlsService::chardata.
#pragma once
#include <cstdint>

#include "hostif/extension_kernel.h"

// Class bits of a character, as the host's class tables hold them. A unit may
// carry several (a tab is CONTROL and SPACE).
inline constexpr uint32_t CHAR_CLASS_UPPER = 0x00001;     // upper-case letter (Lu)
inline constexpr uint32_t CHAR_CLASS_LOWER = 0x00002;     // lower-case letter (Ll)
inline constexpr uint32_t CHAR_CLASS_DIGIT = 0x00004;     // decimal digit (Nd)
inline constexpr uint32_t CHAR_CLASS_SPACE = 0x00008;     // white space (Z*, tab to return)
inline constexpr uint32_t CHAR_CLASS_PUNCT = 0x00010;     // punctuation (P*)
inline constexpr uint32_t CHAR_CLASS_CONTROL = 0x00020;   // control character (Cc)
inline constexpr uint32_t CHAR_CLASS_TITLE = 0x00040;     // title-case letter (Lt)
inline constexpr uint32_t CHAR_CLASS_MARK = 0x00080;      // combining mark (M*)
inline constexpr uint32_t CHAR_CLASS_SYMBOL = 0x00100;    // symbol (S*)
inline constexpr uint32_t CHAR_CLASS_NUMBER = 0x00200;    // other number (Nl, No)
inline constexpr uint32_t CHAR_CLASS_MODIFIER = 0x20000;  // modifier letter (Lm)
inline constexpr uint32_t CHAR_CLASS_LETTER = 0x40000;    // other letter (Lo)

// Letters of every kind and decimal digits.
inline constexpr uint32_t CHAR_CLASS_ALNUM =
    CHAR_CLASS_UPPER | CHAR_CLASS_LOWER | CHAR_CLASS_DIGIT | CHAR_CLASS_TITLE | CHAR_CLASS_MODIFIER | CHAR_CLASS_LETTER;
static_assert(CHAR_CLASS_ALNUM == 0x60047);

struct VqCharData {
  ExtensionHandle base;  // framework words (release)
  uint32_t size;         // sizeof(VqCharData)
  // 1 when the unit's class bits meet `mask`, else 0. Surrogates, private-use
  // and unassigned units have no class.
  int (*has_class)(NlsService* nls, char16_t unit, uint32_t mask);
};

extern "C" ExtensionHandle* vqchardata(ExtensionKernel* kernel);
