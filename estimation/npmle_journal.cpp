// The instance's messages: formatted here with the log-class prefix when the
// extension formats its own messages, else handed to the journal as id and
// arguments. The worst severity only grows until the next reset.
#include <algorithm>
#include <cstring>

#include "estimation/npmle_internal.h"

namespace {

constexpr int kPrefixUnits = 3;
constexpr int32_t kBufferAllocFailed = static_cast<int32_t>(0x803FC002u);

const char16_t* class_prefix(int severity) {
  return severity >= SEV_ERROR ? u"%1z" : severity == SEV_WARNING ? u"%2z" : u"%3z";
}

// Formats the message behind the prefix in `buffer` of `units`; returns the
// text length, or -1. A result that fills the buffer may be cut short.
int format_into(Journal* journal, uint32_t id, const HostMsgArg* args, int nargs, char16_t* buffer, int units) {
  return journal->ops->format_message(journal, id, args, nargs, buffer + kPrefixUnits,
                                      static_cast<size_t>(units - kPrefixUnits));
}

}  // namespace

int journal_write_text(Journal* journal, int cls, const char16_t* text, size_t units) {
  if (journal == nullptr) return -1;
  return journal->ops->write_text(journal, cls, text, units);
}

int npmle_log_message(NpmleWorkArea* work, int severity, uint32_t id, const HostMsgArg* args, int nargs) {
  if (work == nullptr || work->journal == nullptr) return 0;
  Journal* journal = work->journal;
  if (work->self_formatting && severity >= SEV_NOTE && severity <= SEV_ERROR) {
    // First in the work area's buffer; a text that may not have fitted is
    // formatted again in a pool block twice as large, until it fits.
    char16_t* buffer = work->message_buffer;
    int units = kMessageBufferUnits;
    int length = format_into(journal, id, args, nargs, buffer, units);
    while (length >= 0 && length >= units - kPrefixUnits - 1) {
      if (buffer != work->message_buffer) npmle_free(work, buffer);
      units *= 2;
      buffer = static_cast<char16_t*>(npmle_alloc(work, static_cast<size_t>(units) * sizeof(char16_t)));
      if (buffer == nullptr) return kBufferAllocFailed;
      length = format_into(journal, id, args, nargs, buffer, units);
    }
    if (length <= 0) {  // nothing to show: dropped, severity not raised
      if (buffer != work->message_buffer) npmle_free(work, buffer);
      return 0;
    }
    std::memcpy(buffer, class_prefix(severity), kPrefixUnits * sizeof(char16_t));
    journal_write_text(journal, 0, buffer, static_cast<size_t>(kPrefixUnits + length));
    if (buffer != work->message_buffer) npmle_free(work, buffer);
  } else {
    journal->ops->log(journal, severity, id, args, nargs);
  }
  work->worst_severity = std::max(work->worst_severity, severity);
  return 0;
}
