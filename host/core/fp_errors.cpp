// Logging of the continuable floating-point errors of the deliverables.
#include "host/core/fp_errors.h"

#include <cstdio>

#include "host/core/library_dir.h"
#include "host/core/log.h"

namespace halvex {

namespace {
typedef void (*FpHandler)(uint32_t);
typedef FpHandler (*FpSetHandler)(FpHandler);

const char* describe(uint32_t code) {
  switch (code) {
    case 0xC0000091u:
      return "Floating-point overflow.";
    case 0xC000008Eu:
      return "Floating-point division by zero.";
    case 0xC0000090u:
      return "Invalid floating-point operation.";
    case 0xE0000001u:
      return "A negative value was raised to a power that is not an integer.";
    default:
      return nullptr;
  }
}
}  // namespace

void fp_error_handler(uint32_t code) {
  const char* text = describe(code);
  char line[128];
  if (text) std::snprintf(line, sizeof line, "%s", text);
  else std::snprintf(line, sizeof line, "Arithmetic exception 0x%08X.", code);
  log_line(LOG_ERROR, line);
}

bool fp_errors_install(void* module_handle) {
  if (!module_handle) return false;
  auto set = reinterpret_cast<FpSetHandler>(module_symbol(module_handle, "fp_raise_set_handler"));
  if (!set) return false;
  set(&fp_error_handler);
  return true;
}

}  // namespace halvex
