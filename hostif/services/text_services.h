// Table 320: host string objects made from texts or catalogued messages.
// A host string is an output-system object: the module passes it in
// properties of type 66 and never reads or frees it; the host keeps it until
// the end of the program run.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "hostif/services/message_args.h"

struct HostString;  // opaque to the module

struct TextServices {
  uint32_t size;  // sizeof(TextServices)
  // A host string holding `length` bytes of `text` (length < 0: NUL-terminated).
  HostString* (*text)(const char* text, int32_t length);
  // A host string formatted printf-style.
  HostString* (*text_vformat)(const char* format, va_list args);
  // A host string holding the text of catalogued message (set, number).
  HostString* (*msg_text)(int32_t set, int32_t number);
  // A host string holding catalogued message (set, number) with its {1}..{9}
  // arguments substituted.
  HostString* (*msg_text_format)(int32_t set, int32_t number, const HostMsgArg* args, int32_t nargs);
};
