// Replay of an extension's journal into the procedure log. Journal entries
// are 16-bit texts that begin with their message-class code ("%1z" error,
// "%2z" warning, "%3z" note); they are written through a "%s" format so that
// nothing else in the text is interpreted.
#include "support/journal/journal_flush_to_log.h"

#include <algorithm>
#include <cstring>

#include "support/host/host_access.h"
#include "support/host/host_access_journal.h"
#include "support/host/host_access_nls.h"

namespace {

// The transcoded chunk plus its terminator.
constexpr size_t kTextBytes = LOG_SINK_BUFFER_BYTES - 1;
// End marker: a chunk whose last bytes are eight 0x05 bytes.
constexpr size_t kEndMarkerBytes = 8;
constexpr char kEndMarkerByte = 0x05;

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }

// Class code of a message class: 0 none, else 1 error, 2 warning, 3 note
// (the digit of "%1z", "%2z", "%3z").
int class_code(int cls) {
  if (cls <= 1) return 0;
  if (cls == SEV_NOTE) return 3;
  if (cls == SEV_WARNING) return 2;
  return 1;
}

// One log line with an optional class code; the text goes through "%s".
// Flag 4 of the sink picks the flagged writer; the line goes to the sink's
// log target.
void write_line(const LogSink* sink, int code, const char* text) {
  static const char* const kFormats[] = {"%s", "%1z%s", "%2z%s", "%3z%s"};
  const char* format = kFormats[code >= 1 && code <= 3 ? code : 0];
  if (sink->flags & LOG_SINK_FLAGGED) host_log_write_flagged(sink->target, format, text);
  else host_log_write(sink->target, format, text);
}

// Transcodes `*units` units into `out` (at most kTextBytes bytes) and
// returns the bytes written. A chunk whose session text does not fit (a
// multibyte encoding takes several bytes per unit) is shortened to the units
// that surely fit; text that cannot be transcoded at all degrades to the low
// byte of every unit, which always fits.
size_t transcode_chunk(NlsTranscoder* t, const char16_t* text, size_t* units, char* out) {
  if (t != nullptr && t->ops != nullptr && t->ops->from_utf16 != nullptr) {
    long bytes = t->ops->from_utf16(t, text, *units, out, kTextBytes);
    if (bytes >= 0) return static_cast<size_t>(bytes);
    size_t per_unit = t->ops->bytes_for_units ? t->ops->bytes_for_units(t, 1) : 0;
    if (per_unit > 1) {
      size_t fit = kTextBytes / per_unit;
      if (fit > 0 && fit < *units) {
        if (is_high_surrogate(text[fit - 1])) --fit;  // keep a surrogate pair together
        bytes = t->ops->from_utf16(t, text, fit, out, kTextBytes);
        if (bytes >= 0) {
          *units = fit;
          return static_cast<size_t>(bytes);
        }
      }
    }
  }
  for (size_t i = 0; i < *units; ++i) out[i] = static_cast<char>(text[i] & 0xFF);
  return *units;
}

// The session encoding: the kernel option when it is set, else the
// national-language service's own; -1 when neither tells.
int32_t session_encoding(NlsService* nls) {
  int32_t id = -1;
  if (session_encoding_option(&id)) return id;
  if (nls != nullptr && nls->ops->session_encoding_id != nullptr) return nls->ops->session_encoding_id(nls);
  return -1;
}

void release_transcoder(NlsTranscoder* t) {
  if (t != nullptr && t->ops != nullptr && t->ops->release != nullptr) t->ops->release(t);
}

// What the journal calls for every entry: the class is part of the text.
int sink_entry(void* context, const char16_t* text, size_t units) {
  LogSink* sink = static_cast<LogSink*>(context);
  return sink->write_wide(sink, text, static_cast<long>(units), 0);
}

}  // namespace

int return_zero() { return 0; }

int log_sink_write_wide(LogSink* sink, const char16_t* text, long count, int cls) {
  if (sink == nullptr || text == nullptr || count <= 0) return 0;
  size_t n = static_cast<size_t>(count);
  int code = 0;
  // A "Word: " prefix of a classed message gives way to the class code.
  if ((sink->flags & LOG_SINK_CLASS_PREFIX) && cls > 1) {
    const char16_t* colon = std::find(text, text + n, u':');
    if (colon != text + n) {
      size_t prefix = static_cast<size_t>(colon - text) + 1;
      if (prefix < n && text[prefix] == u' ') ++prefix;
      if (prefix >= n) return 0;
      code = class_code(cls);
      text += prefix;
      n -= prefix;
    }
  }
  static thread_local char buffer[LOG_SINK_BUFFER_BYTES];
  while (n > 0) {
    size_t units = std::min(n, LOG_SINK_CHUNK_UNITS);
    if (units < n && is_high_surrogate(text[units - 1])) --units;  // never split a pair
    size_t bytes = transcode_chunk(sink->transcoder, text, &units, buffer);
    std::memset(buffer + bytes, 0, LOG_SINK_BUFFER_BYTES - bytes);
    text += units;
    n -= units;
    if (!(sink->flags & LOG_SINK_LINE_MODE)) {
      write_line(sink, code, buffer);
      continue;
    }
    if (bytes >= kEndMarkerBytes &&
        std::all_of(buffer + bytes - kEndMarkerBytes, buffer + bytes, [](char c) { return c == kEndMarkerByte; })) {
      host_t30_s105(sink->target);  // the end marker closes a block of messages
      continue;
    }
    if (code != 0) {
      write_line(sink, code, buffer);
    } else if (bytes >= 3 && buffer[0] == '%' && buffer[1] >= '1' && buffer[1] <= '3' && buffer[2] == 'z') {
      write_line(sink, buffer[1] - '0', buffer + 3);
    } else {
      write_line(sink, 0, buffer);
    }
  }
  return 0;
}

int log_sink_write_narrow(LogSink* sink, const char* text, long length) {
  if (sink == nullptr || text == nullptr || length <= 0) return 0;
  char piece[LOG_SINK_NARROW_PIECE + 1];
  for (long done = 0; done < length;) {
    size_t n = std::min(static_cast<size_t>(length - done), LOG_SINK_NARROW_PIECE);
    std::memcpy(piece, text + done, n);
    piece[n] = '\0';
    write_line(sink, 0, piece);
    done += static_cast<long>(n);
  }
  return 0;
}

uint32_t journal_flush_to_log(void* target, Journal* journal, uint32_t mode) {
  if (journal == nullptr || journal->ops == nullptr || !journal->ops->has_entries(journal)) return 0;
  NlsService* nls = kernel_nls_service();
  const int32_t encoding = session_encoding(nls);
  LogSink sink{};
  sink.signature = LOG_SINK_SIGNATURE;
  sink.open = return_zero;
  sink.close = return_zero;
  sink.write_narrow = log_sink_write_narrow;
  sink.write_wide = log_sink_write_wide;
  sink.target = target;
  sink.flags = mode;
  // A transcoder into the session encoding; without one the low bytes of the
  // units are written.
  sink.transcoder =
      (nls != nullptr && nls->ops->transcoder_for != nullptr) ? nls->ops->transcoder_for(nls, encoding, 0, 0) : nullptr;
  JournalSink attach{&sink, sink_entry};
  if (journal->ops->set_option(journal, JOURNAL_OPTION_SINK, &attach) != 0) {
    release_transcoder(sink.transcoder);
    return JOURNAL_FLUSH_REFUSED;
  }
  journal->ops->replay(journal);
  journal->ops->set_option(journal, JOURNAL_OPTION_SINK, nullptr);
  release_transcoder(sink.transcoder);
  return 0;
}
