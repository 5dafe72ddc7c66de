// Typed substitution arguments of catalogued messages and host strings.
// Catalogue texts refer to them as {1} ... {9}.
#pragma once
#include <cstdint>

enum HostArgKind : int32_t {
  HOST_ARG_INT = 1,     // `i` holds the value
  HOST_ARG_DOUBLE = 2,  // `d` holds the value (shown in BEST12. style)
  HOST_ARG_TEXT = 3,    // `s` with `length` bytes (length < 0: NUL-terminated)
};

struct HostMsgArg {
  int32_t kind;    // HostArgKind
  int32_t length;  // text length in bytes for HOST_ARG_TEXT, -1 for NUL-terminated
  union {
    int64_t i;      // integer argument
    double d;       // numeric argument
    const char* s;  // text argument (not owned)
  };
};

inline HostMsgArg host_arg_int(int64_t v) {
  HostMsgArg a{};
  a.kind = HOST_ARG_INT;
  a.i = v;
  return a;
}
inline HostMsgArg host_arg_double(double v) {
  HostMsgArg a{};
  a.kind = HOST_ARG_DOUBLE;
  a.d = v;
  return a;
}
inline HostMsgArg host_arg_text(const char* s, int32_t n = -1) {
  HostMsgArg a{};
  a.kind = HOST_ARG_TEXT;
  a.length = n;
  a.s = s;
  return a;
}
