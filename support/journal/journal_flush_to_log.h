// Replay of an extension's journal into the procedure log.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/extension_kernel.h"

// Result of journal_flush_to_log when the journal refuses the sink.
inline constexpr uint32_t JOURNAL_FLUSH_REFUSED = 0x80000805u;

// Sink flags (the `mode` of journal_flush_to_log).
inline constexpr uint32_t LOG_SINK_LINE_MODE = 1;     // each chunk is one log line
inline constexpr uint32_t LOG_SINK_FLAGGED = 4;       // write through the flagged log writer
inline constexpr uint32_t LOG_SINK_CLASS_PREFIX = 8;  // a "Word: " prefix becomes the class code

// Longest chunk of 16-bit text written as one line, and the byte buffer it
// is transcoded into.
inline constexpr size_t LOG_SINK_CHUNK_UNITS = 8180;
inline constexpr size_t LOG_SINK_BUFFER_BYTES = 16380;
// Pieces of 8-bit text.
inline constexpr size_t LOG_SINK_NARROW_PIECE = 999;

// The log sink that journal_flush_to_log fills for one replay (on its own
// stack). The layout is the extension framework's sink record: the fields
// sit at fixed offsets and the gaps between them are left unset. The
// framework here reaches the sink through a `JournalSink` whose context is
// this record; its write call goes to `write_wide` with class 0, since every
// entry's text carries its own class code.
struct LogSink {
  uint32_t signature;  // LOG_SINK_SIGNATURE: the bytes "nevo"
  uint8_t unset0[12];
  int (*open)();   // return_zero
  int (*close)();  // return_zero
  uint8_t unset1[16];
  int (*write_narrow)(LogSink* sink, const char* text, long length);            // log_sink_write_narrow
  int (*write_wide)(LogSink* sink, const char16_t* text, long count, int cls);  // log_sink_write_wide
  uint8_t unset2[40];
  void* target;               // where the lines go: null = the procedure log
  NlsTranscoder* transcoder;  // the session encoding's transcoder, or null
  uint32_t flags;             // LOG_SINK_* bits
};
static_assert(offsetof(LogSink, signature) == 0);
static_assert(offsetof(LogSink, open) == 16);
static_assert(offsetof(LogSink, close) == 24);
static_assert(offsetof(LogSink, write_narrow) == 48);
static_assert(offsetof(LogSink, write_wide) == 56);
static_assert(offsetof(LogSink, target) == 104);
static_assert(offsetof(LogSink, transcoder) == 112);
static_assert(offsetof(LogSink, flags) == 120);
inline constexpr uint32_t LOG_SINK_SIGNATURE = 0x6F76656Eu;  // "nevo" in memory order

// Copies every pending entry of `journal` into the log (target null: the
// procedure log). `mode` becomes the sink's flags; the callers pass 1.
// 0, or JOURNAL_FLUSH_REFUSED when the journal does not take the sink.
uint32_t journal_flush_to_log(void* target, Journal* journal, uint32_t mode);

int return_zero();
// Writes `count` 16-bit units of message class `cls` (0 and 1 have no code;
// 2 note, 3 warning, above 3 error). Always 0.
int log_sink_write_wide(LogSink* sink, const char16_t* text, long count, int cls);
// Writes `length` bytes of 8-bit text in pieces of at most 999 bytes. Always 0.
int log_sink_write_narrow(LogSink* sink, const char* text, long length);
