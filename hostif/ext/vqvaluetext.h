// Interface of the host extension `vqvaluetext`: a format engine that turns
// numeric and character values into display text by a format (BESTw.,
// w.d, Fw.d, COMMAw.d, PERCENTw.d, Ew., $w., $CHARw.) under a locale.
// An engine and its compiled formats may be used from several threads at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/extension_kernel.h"

struct ValueFormatEngine;
struct ValueFormat;  // a compiled format: name, width, decimals

// Results of the formatting operations.
inline constexpr int VQVT_OK = 0;
inline constexpr int VQVT_NOTE_TRUNCATED = static_cast<int>(0x803FE807u);  // text cut at the width
inline constexpr int VQVT_NOTE_SCALED = static_cast<int>(0x803FE80Eu);     // number shown with fewer digits
inline constexpr int VQVT_NOTE_STARS = static_cast<int>(0x803FE816u);      // number too wide: asterisks
inline constexpr int VQVT_BAD_FORMAT = 1;                                  // unknown format name or bad width
inline constexpr int VQVT_BAD_ARGUMENT = 2;                                // null pointer or no room
inline constexpr int VQVT_BAD_TEXT = 3;                                    // input is not valid UTF-16

struct ValueFormatEngineOps {
  uint32_t size;                                                     // sizeof(ValueFormatEngineOps)
  int (*set_locale)(ValueFormatEngine* engine, const char* locale);  // 0; null or "" is the default
  // Compiles a format text such as "BEST12.", "8.3", "PERCENT8.1", "$10.".
  int (*compile)(ValueFormatEngine* engine, const char* text, size_t bytes, ValueFormat** format);
  // Compiles a format by its parts; width 0 takes the format's default width.
  int (*compile_parts)(ValueFormatEngine* engine, const char* name, size_t bytes, int width, int decimals,
                       ValueFormat** format);
  void (*release_format)(ValueFormat* format);
  // UTF-16 output of `width` units (0: the format's width), numbers right-justified.
  int (*format_number)(ValueFormat* format, double value, int width, int decimals, char16_t* out, size_t out_units,
                       size_t* produced);
  int (*format_text)(ValueFormat* format, const char16_t* text, size_t units, int width, char16_t* out,
                     size_t out_units, size_t* produced);
  // UTF-8 forms of the same.
  int (*format_number_utf8)(ValueFormat* format, double value, int width, int decimals, char* out, size_t out_bytes,
                            size_t* produced);
  int (*format_text_utf8)(ValueFormat* format, const char* text, size_t bytes, int width, char* out, size_t out_bytes,
                          size_t* produced);
  int (*format_width)(const ValueFormat* format);         // the compiled width
  int (*format_is_character)(const ValueFormat* format);  // 1 for $ formats
};

struct ValueFormatEngine {
  const ValueFormatEngineOps* ops;  // set by the extension
};

struct VqValueText {
  ExtensionHandle base;                                      // framework words (release)
  uint32_t size;                                             // sizeof(VqValueText)
  ValueFormatEngine* (*create_engine)(VqValueText* handle);  // null when out of memory
  void (*destroy_engine)(ValueFormatEngine* engine);
};

extern "C" ExtensionHandle* vqvaluetext(ExtensionKernel* kernel);
