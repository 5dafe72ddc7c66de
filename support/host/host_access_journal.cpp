// Log writers by target, the end-of-block service and the session locale. A
// host whose runtime table ends before these slots gets the plain log line
// (and nothing for the block end or the locale).
#include "support/host/host_access_journal.h"

#include <cstddef>

#include "support/host/host_access.h"

namespace {

const RuntimeServices* runtime() { return host_table<RuntimeServices>(HOST_TABLE_RUNTIME); }

// The slot at `member` when the host's table is long enough to hold it.
template <class Slot>
Slot slot_of(Slot RuntimeServices::*member, size_t end) {
  const RuntimeServices* t = runtime();
  return (t != nullptr && t->size >= end) ? t->*member : nullptr;
}

}  // namespace

void host_log_write(void* target, const char* format, const char* text) {
  auto write = slot_of(&RuntimeServices::log_write, offsetof(RuntimeServices, log_write) + sizeof(void*));
  if (write != nullptr) write(target, format, text);
  else host_log_printf(format, text);
}

void host_log_write_flagged(void* target, const char* format, const char* text) {
  auto write =
      slot_of(&RuntimeServices::log_write_flagged, offsetof(RuntimeServices, log_write_flagged) + sizeof(void*));
  if (write != nullptr) write(target, format, text);
  else host_log_write(target, format, text);
}

void host_t30_s105(void* target) {
  auto end = slot_of(&RuntimeServices::t30_s105, offsetof(RuntimeServices, t30_s105) + sizeof(void*));
  if (end != nullptr) end(target);
}

NlsLocale* host_session_locale() {
  auto locale = slot_of(&RuntimeServices::session_locale, offsetof(RuntimeServices, session_locale) + sizeof(void*));
  return locale != nullptr ? locale(host_session_record()) : nullptr;
}
