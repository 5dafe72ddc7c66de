// The host's log: numbered-class lines (error, warning, note) and plain
// lines, written to standard error and, when asked, to a log file.
#pragma once
#include <cstdarg>
#include <string>

namespace halvex {

enum LogClass : int { LOG_PLAIN = 0, LOG_ERROR = 1, LOG_WARNING = 2, LOG_NOTE = 3 };

// Writes one line of the given class ("ERROR: ", "WARNING: ", "NOTE: " prefix).
void log_line(int cls, const char* text);
// printf-style log line; a leading "%1z", "%2z" or "%3z" sets the class.
void log_vprintf(const char* format, va_list args);
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where the log goes besides standard error (empty: nowhere); false with
// *why (the path and the system's reason) when the file cannot be opened.
// A new file, a FIFO or a device is written as the run goes; so is the
// file of standard output (through its descriptor, /dev/stdout), while
// standard error's file is left to standard error. A regular file that is
// there already may be one the run is yet to read, so it is left whole
// until the run ends: the log goes to a temporary file beside it (a link's
// target's side), which log_finish_file renames over it, as does a signal
// that ends the run. Where no file can be made beside it, the log is held
// in memory and written in place when the run ends (a run ended by a signal
// then leaves the old file).
// Quiet turns standard error off (tests).
bool log_set_file(const std::string& path, std::string* why = nullptr);
// Closes the log file. A log held beside a file is renamed over it, unless
// the run read that file: then it is removed and the file kept. False with
// *why (a sentence with the system's reason) when that failed or was refused.
// A new log file that became a file of the run is removed.
bool log_finish_file(std::string* why);
// `path` became a file of the run: if it is the file a held log replaces,
// a signal leaves that file as it is.
void log_file_became_run_file(const std::string& path);
void log_set_stderr(bool on);
// Every line written since the last call (tests read what a step logged).
std::string log_take_captured();
void log_set_capture(bool on);

// A function that sees every log line after it is written (class and text
// without the class prefix); null for none. The program runner uses it to
// gather a step's ERROR lines for the report.
using LogObserver = void (*)(int cls, const char* text);
void log_set_observer(LogObserver observer);

// True once a write of the log failed (to the log file: also reported as an
// ERROR on standard error; to standard error: nowhere to report it).
bool log_write_failed();

// Counts of error and warning lines since the last reset.
int log_error_count();
int log_warning_count();
void log_reset_counts();

}  // namespace halvex
