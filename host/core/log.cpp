// The host's log. Class codes "%1z", "%2z", "%3z" at the start of a format
// are the message-class prefixes of the log line; the rest of the format is
// expanded with the C runtime's vsnprintf.
#include "host/core/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace halvex {
namespace {

std::mutex g_log_mutex;
FILE* g_log_file = nullptr;
std::string g_log_path;
bool g_to_stderr = true;
bool g_capture = false;
std::string g_captured;
std::atomic<int> g_errors{0};
std::atomic<int> g_warnings{0};
// A write of the log failed: to the log file (reported once on standard
// error) or to standard error itself (nowhere left to say so).
bool g_file_failed = false;
std::atomic<bool> g_write_failed{false};
LogObserver g_observer = nullptr;

const char* class_prefix(int cls) {
  switch (cls) {
    case LOG_ERROR: return "ERROR: ";
    case LOG_WARNING: return "WARNING: ";
    case LOG_NOTE: return "NOTE: ";
    default: return "";
  }
}

// One log line: the class prefix, the text and a line end (embedded line
// ends stay, a trailing one is added), in a buffer of the stack when it
// fits, so that the message of a step that ran out of memory is written too.
class LineText {
 public:
  LineText(int cls, const char* text) {
    const char* prefix = class_prefix(cls);
    const size_t p = std::strlen(prefix), t = std::strlen(text);
    const bool end = (p + t > 0 && (t > 0 ? text[t - 1] : prefix[p - 1]) == '\n');
    size_ = p + t + (end ? 0 : 1);
    char* out = local_;
    if (size_ >= sizeof local_) {
      heap_.reset(new (std::nothrow) char[size_ + 1]);
      out = heap_.get();
    }
    if (out == nullptr) {  // no room for the whole line: as much as fits
      out = local_;
      size_ = sizeof local_ - 1;
    }
    std::snprintf(out, size_ + 1, "%s%s%s", prefix, text, end ? "" : "\n");
    if (out == local_ && size_ == sizeof local_ - 1) out[size_ - 1] = '\n';
    data_ = out;
  }
  const char* c_str() const { return data_; }
  size_t size() const { return size_; }

 private:
  char local_[1024];
  std::unique_ptr<char[]> heap_;
  const char* data_ = local_;
  size_t size_ = 0;
};

}  // namespace

void log_line(int cls, const char* text) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (cls == LOG_ERROR) ++g_errors;
  if (cls == LOG_WARNING) ++g_warnings;
  const LineText line(cls, text ? text : "");
  if (g_to_stderr && fputs(line.c_str(), stderr) < 0) g_write_failed = true;
  if (g_log_file && !g_file_failed && (fputs(line.c_str(), g_log_file) < 0 || fflush(g_log_file) != 0)) {
    const char* reason = strerror(errno);
    const std::string failed =
        std::string(class_prefix(LOG_ERROR)) + "Writing the log file " + g_log_path + " failed: " + reason + ".\n";
    g_file_failed = true;
    g_write_failed = true;
    ++g_errors;
    if (g_to_stderr) fputs(failed.c_str(), stderr);
    if (g_capture) g_captured += failed;
  }
  if (g_capture) {
    try {
      g_captured += line.c_str();
    } catch (const std::bad_alloc&) {  // tests only: the line is still written
    }
  }
  if (g_observer) g_observer(cls, text ? text : "");
}

void log_vprintf(const char* format, va_list args) {
  int cls = LOG_PLAIN;
  // The class code may be written "%1z" or, to pass printf format checks,
  // "%%1z".
  if (format && format[0] == '%' && format[1] == '%') {
    if (format[2] >= '1' && format[2] <= '3' && format[3] == 'z') {
      cls = format[2] - '0';
      format += 4;
    }
  } else if (format && format[0] == '%' && format[1] >= '1' && format[1] <= '3' && format[2] == 'z') {
    cls = format[1] - '0';
    format += 3;
  }
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format ? format : "", copy);
  va_end(copy);
  // On the stack when it fits (the text of an out-of-memory message too).
  char local[1024];
  std::unique_ptr<char[]> heap;
  char* buf = local;
  size_t size = sizeof local;
  if (n >= static_cast<int>(sizeof local)) {
    heap.reset(new (std::nothrow) char[size_t(n) + 1]);
    if (heap) {
      buf = heap.get();
      size = size_t(n) + 1;
    }
  }
  vsnprintf(buf, size, format ? format : "", args);
  log_line(cls, buf);
}

void log_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  log_vprintf(format, ap);
  va_end(ap);
}

bool log_set_file(const std::string& path, std::string* why) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_log_file) fclose(g_log_file);
  g_log_file = path.empty() ? nullptr : fopen(path.c_str(), "w");
  g_log_path = path;
  g_file_failed = false;
  if (path.empty() || g_log_file) return true;
  if (why) *why = "The log file " + path + " cannot be opened: " + strerror(errno) + ".";
  return false;
}

void log_set_stderr(bool on) { g_to_stderr = on; }

void log_set_observer(LogObserver observer) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_observer = observer;
}

void log_set_capture(bool on) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_capture = on;
}

std::string log_take_captured() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::string out;
  out.swap(g_captured);
  return out;
}

bool log_write_failed() { return g_write_failed; }

int log_error_count() { return g_errors; }
int log_warning_count() { return g_warnings; }
void log_reset_counts() { g_errors = g_warnings = 0; }

}  // namespace halvex
