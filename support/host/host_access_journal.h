// The runtime slots that the journal replay writes through.
#pragma once

struct NlsLocale;

// One log line to `target` (null: the procedure log): `format` is "%s" or a
// class code followed by "%s", `text` its argument. The flagged form is the
// writer for lines replayed from an extension's journal.
void host_log_write(void* target, const char* format, const char* text);
void host_log_write_flagged(void* target, const char* format, const char* text);
// The end marker of a replayed block of messages reached the log of `target`.
void host_t30_s105(void* target);
// The session's locale object, or null.
NlsLocale* host_session_locale();
