// Wrappers of the text, output and status-report services.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "hostif/services/output_services.h"
#include "hostif/services/runtime_services.h"
#include "support/host/host_access.h"
#include "support/host/host_access_output.h"

namespace {
const TextServices* texts() { return host_table<TextServices>(HOST_TABLE_TEXT); }
}  // namespace

HostString* host_text(const char* text, int32_t length) {
  const TextServices* t = texts();
  return t && t->text ? t->text(text, length) : nullptr;
}

HostString* host_text_format(const char* format, ...) {
  const TextServices* t = texts();
  if (!t || !t->text_vformat) return nullptr;
  va_list ap;
  va_start(ap, format);
  HostString* s = t->text_vformat(format, ap);
  va_end(ap);
  return s;
}

HostString* host_msg_text(int32_t set, int32_t number) {
  const TextServices* t = texts();
  return t && t->msg_text ? t->msg_text(set, number) : nullptr;
}

HostString* host_msg_text_format(int32_t set, int32_t number, const HostMsgArg* args, int32_t nargs) {
  const TextServices* t = texts();
  return t && t->msg_text_format ? t->msg_text_format(set, number, args, nargs) : nullptr;
}

int host_output_root(void** root, int flags) {
  const OutputServices* o = host_table<OutputServices>(HOST_TABLE_OUTPUT);
  if (!o || !o->output_root) {
    *root = nullptr;
    return -1;
  }
  return o->output_root(root, flags);
}

void host_report_status(int flags, int status) {
  const RuntimeServices* r = host_table<RuntimeServices>(HOST_TABLE_RUNTIME);
  // A host whose runtime table predates the slot still gets the report in its log.
  if (r && r->size >= offsetof(RuntimeServices, report_status) + sizeof r->report_status && r->report_status) {
    r->report_status(flags, status);
  } else {
    char line[64];
    std::snprintf(line, sizeof line, "ERROR: Output status 0x%08X.", static_cast<unsigned>(status));
    host_log_printf("%s", line);
  }
}
