// The grid configuration record, from the session's grid control block or,
// without one, from the OSENV.GRID* options of the extension kernel.
#include "support/glue/grid_config.h"

#include <cstring>
#include <string>
#include <string_view>

#include "hostif/message_ids.h"
#include "hostif/services/message_args.h"
#include "support/host/host_access_glue.h"
#include "support/host/host_access.h"
#include "support/host/host_access_kernel.h"
#include "support/host/host_access_nls.h"
#include "support/text/wide_text.h"

namespace {

constexpr char GRID_ITEM_NAME[] = "_GCB_RLINK";
constexpr size_t GRID_ITEM_NAME_LENGTH = 10;
constexpr int MACRO_MODE_SESSION = 78;     // macro references read the session macro table
constexpr int RESOLVE_NO_MEMORY = -3;      // host_resolve_macro_text could not allocate
constexpr int SYSOPT_THREADS_ON = 4401;    // numbered system option: threaded work on
constexpr int SYSOPT_THREAD_COUNT = 4153;  // numbered system option: threads to use
constexpr size_t OPTION_BUFFER_UNITS = 2048 / sizeof(char16_t);
constexpr int32_t GRID_INT_MAX = 2147483647;

// A UTF-16 block of `units` units (+ a terminator) from the caller's pool.
char16_t* text_block(KernelPool* pool, size_t units) {
  if (pool == nullptr) return nullptr;
  return static_cast<char16_t*>(pool->ops->allocate(pool, units * sizeof(char16_t) + 2, KERNEL_POOL_ZERO));
}

// Transcodes session text into a new UTF-16 block: 0, or a GRID_STATUS_*.
// Every unit comes from at least one byte of session text, so `bytes` units
// always suffice.
int transcode(KernelPool* pool, const char* text, size_t bytes, char16_t** block, int64_t* units) {
  NlsService* nls = kernel_nls_service();
  if (nls == nullptr) return GRID_STATUS_TRANSCODE;
  char16_t* out = text_block(pool, bytes);
  if (out == nullptr) return GRID_STATUS_NO_MEMORY;
  long n = nls->ops->to_utf16(nls, text, bytes, out, bytes);
  if (n < 0) {
    pool->ops->free(pool, out);
    return GRID_STATUS_TRANSCODE;
  }
  *block = out;
  *units = n;
  return 0;
}

// A kernel text option (kind 4) as UTF-16; false when it is not set. A text
// longer than the 2,048-byte buffer is read again whole, never cut.
bool read_text_option(std::u16string_view key, std::u16string* value) {
  if (!kernel_present()) return false;
  value->assign(OPTION_BUFFER_UNITS, u'\0');
  size_t size = value->size();
  if (kernel_read_text_option(key.data(), key.size(), value->data(), &size) != 0) return false;
  if (size >= value->size()) {
    value->assign(size + 1, u'\0');
    size = value->size();
    if (kernel_read_text_option(key.data(), key.size(), value->data(), &size) != 0) return false;
  }
  value->resize(size);
  return true;
}

// The first of two options that is set; false when neither is.
bool read_either(std::u16string_view first, std::u16string_view second, std::u16string* value) {
  return read_text_option(first, value) || read_text_option(second, value);
}

// An option text into a record field: 0 or GRID_STATUS_NO_MEMORY.
int keep_text(KernelPool* pool, const std::u16string& text, char16_t** field, int64_t* units) {
  char16_t* block = text_block(pool, text.size());
  if (block == nullptr) return GRID_STATUS_NO_MEMORY;
  std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
  *field = block;
  *units = static_cast<int64_t>(text.size());
  return 0;
}

// Texts of the control block: the first two transcoded as they are, the
// last two after their macro references are resolved.
int load_control_block(const GridControlBlock& block, void* macro_table, KernelPool* pool, GridConfig* r) {
  char16_t** fields[4] = {&r->control_text1, &r->control_text2, &r->control_text3, &r->control_text4};
  int64_t* lengths[4] = {&r->control_text1_units, &r->control_text2_units, &r->control_text3_units,
                         &r->control_text4_units};
  for (int i = 0; i < 2; ++i) {
    const SessionText& t = block.texts[i];
    if (t.text == nullptr) continue;
    if (int rc = transcode(pool, t.text, t.length, fields[i], lengths[i])) return rc;
  }
  for (int i = 2; i < 4; ++i) {
    const SessionText& t = block.texts[i];
    if (t.text == nullptr) continue;
    const char* resolved = nullptr;
    int n = host_resolve_macro_text(macro_table, MACRO_MODE_SESSION, t.text, t.length, &resolved);
    if (n == RESOLVE_NO_MEMORY) return GRID_STATUS_NO_MEMORY;
    if (n < 0 || resolved == nullptr) {
      HostMsgArg arg = host_arg_text(t.text, static_cast<int>(t.length));
      host_message(MSGSET_GRID, MSG_GRID_UNRESOLVED, &arg, 1);
      return GRID_STATUS_UNRESOLVED;
    }
    host_t31_s96(macro_table, resolved);
    int rc = transcode(pool, resolved, static_cast<size_t>(n), fields[i], lengths[i]);
    host_t31_s94(macro_table, resolved, 0, rc == 0 ? *fields[i] : nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// The OSENV.GRID* options. Without a grid host nothing more is read.
int load_options(KernelPool* pool, GridConfig* r) {
  std::u16string text;
  if (!read_either(u"OSENV.GRIDMASTER", u"OSENV.GRIDHOST", &text)) return 0;
  if (int rc = keep_text(pool, text, &r->host_name, &r->host_name_units)) return rc;
  if (read_either(u"OSENV.GRIDMASTERPORT", u"OSENV.GRIDPORT", &text))
    r->port = grid_option_number(text.data(), text.size());
  if (read_text_option(u"OSENV.GRIDRSHCOMMAND", &text))
    if (int rc = keep_text(pool, text, &r->rsh_command, &r->rsh_command_units)) return rc;
  if (read_text_option(u"OSENV.GRIDINSTALLLOC", &text))
    if (int rc = keep_text(pool, text, &r->install_location, &r->install_location_units)) return rc;
  if (read_either(u"OSENV.GRIDHOSTS", u"OSENV.GRIDPROCESSES", &text))
    r->processes = grid_option_number(text.data(), text.size());
  if (read_text_option(u"OSENV.GRIDTHREADS", &text)) r->threads = grid_option_number(text.data(), text.size());
  return 0;
}

}  // namespace

int32_t grid_option_number(const char16_t* text, size_t units) {
  if (text == nullptr || units == 0) return 0;
  std::u16string upper(text, units);
  wide_upcase(upper.data(), upper.size());
  if (!wide_is_alnum(upper[0])) return 0;
  int64_t number = 0;
  int base = 10;
  for (char16_t u : upper) {
    if (!wide_is_alnum(u)) break;
    int digit;
    if (u >= u'0' && u <= u'9') {
      digit = u - u'0';
    } else if (u >= u'A' && u <= u'F') {
      digit = 10 + (u - u'A');
    } else if (u == u'X') {
      base = 16;
      continue;
    } else {
      return 0;  // any other letter or digit
    }
    number = number * base + digit;
    if (number > GRID_INT_MAX) return 0;  // not a count or a port
  }
  return static_cast<int32_t>(number);
}

int load_grid_config(SessionRecord* session, KernelPool* pool, GridConfig* record) {
  std::memset(record, 0, sizeof *record);
  record->size = GRID_CONFIG_SIZE;
  if (session == nullptr) session = host_session_record();
  SessionItem* item = session ? host_find_named_item(session->item_list, SESSION_ITEM_CONTROL_BLOCK, GRID_ITEM_NAME,
                                                     GRID_ITEM_NAME_LENGTH)
                              : nullptr;
  int rc;
  if (item != nullptr && item->record != nullptr) {
    const auto& block = *static_cast<const GridControlBlock*>(item->record);
    record->processes = block.processes;
    record->second_count = block.second_count;
    record->threads = block.threads;
    rc = load_control_block(block, host_macro_table(session), pool, record);
  } else {
    record->threads = 1;
    rc = load_options(pool, record);
  }
  // Without grid processes the work runs here: threads only when threaded
  // work is on, then as many as the system allows.
  if (record->processes == 0) {
    double on = 0, count = 0;
    record->threads = 0;
    if (host_get_system_option(SYSOPT_THREADS_ON, &on) == 0 && on != 0 &&
        host_get_system_option(SYSOPT_THREAD_COUNT, &count) == 0 && count >= 0 && count <= GRID_INT_MAX)
      record->threads = static_cast<int32_t>(count);
  }
  return rc;
}
