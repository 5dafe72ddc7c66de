// The host's log. Class codes "%1z", "%2z", "%3z" at the start of a format
// are the message-class prefixes of the log line; the rest of the format is
// expanded with the C runtime's vsnprintf.
#include "host/core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "host/core/run_files.h"
#include "host/core/temp_files.h"
#include "host/core/terminal_text.h"

namespace halvex {
namespace {

std::mutex g_log_mutex;
FILE* g_log_file = nullptr;
std::string g_log_path;
// A log held beside a file that was there: the file, and the temporary file
// the log goes to until log_finish_file.
std::string g_log_target;
std::string g_log_temp;
TempFileSlot g_log_temp_slot;
// The log file did not exist before: the run made it.
bool g_log_created = false;
// A log held in memory, written over g_log_target when the run ends.
bool g_log_in_memory = false;
std::string g_log_held;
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
    case LOG_ERROR:
      return "ERROR: ";
    case LOG_WARNING:
      return "WARNING: ";
    case LOG_NOTE:
      return "NOTE: ";
    default:
      return "";
  }
}

// One log line: the class prefix, the text and a line end. A value or label
// from data may carry escape sequences, so controls are replaced as on any
// terminal text; each embedded line end is followed by an indent under the
// message's text, so that text from data can never start a line of its own
// ("ERROR: ..."). The line is built in a buffer of the stack when it fits,
// so that the message of a step that ran out of memory is written too.
class LineText {
 public:
  LineText(int cls, const char* text) {
    const char* prefix = class_prefix(cls);
    const size_t p = std::strlen(prefix), t = std::strlen(text);
    const size_t indent = p == 0 ? 2 : p;
    size_t breaks = 0;
    for (size_t i = 0; i + 1 < t; ++i)
      if (text[i] == '\n') ++breaks;
    const size_t need = p + t + breaks * indent + 1;
    char* out = local_;
    size_t room = sizeof local_ - 1;
    if (need > room) {
      heap_.reset(new (std::nothrow) char[need + 1]);
      if (heap_ != nullptr) {  // else as much as fits
        out = heap_.get();
        room = need;
      }
    }
    size_t n = 0;
    const auto put = [&](char c) {
      if (n < room) out[n++] = c;
    };
    for (size_t i = 0; i < p; ++i) put(prefix[i]);
    for (size_t i = 0; i < t; ++i) {
      put(terminal_char(text[i], false));
      if (text[i] == '\n' && i + 1 < t)
        for (size_t k = 0; k < indent; ++k) put(' ');
    }
    if (n == 0 || out[n - 1] != '\n') {
      if (n < room) out[n++] = '\n';
      else out[n - 1] = '\n';
    }
    out[n] = '\0';
    data_ = out;
    size_ = n;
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
  if (g_log_file && g_log_in_memory) {
    try {
      g_log_held += line.c_str();
    } catch (const std::bad_alloc&) {  // the line is on standard error still
      g_write_failed = true;
    }
  } else if (g_log_file && !g_file_failed && (fputs(line.c_str(), g_log_file) < 0 || fflush(g_log_file) != 0)) {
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

namespace {

// The regular file that `path` leads to (through a link), or "" when there
// is none yet or it is no regular file.
std::string existing_regular_file(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// Opens a temporary file beside `target` with its permissions.
FILE* open_beside(const std::string& target, std::string* temp) {
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) return nullptr;
  std::string tmpl = target + ".tmp-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return nullptr;
  FILE* f = fchmod(fd, st.st_mode & 07777) == 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    unlink(tmpl.c_str());
    errno = err;
    return nullptr;
  }
  *temp = tmpl;
  return f;
}

}  // namespace

bool log_set_file(const std::string& path, std::string* why) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_log_file) fclose(g_log_file);
  if (!g_log_temp.empty()) unlink(g_log_temp.c_str());
  g_log_file = nullptr;
  g_log_target.clear();
  g_log_temp.clear();
  g_log_temp_slot = TempFileSlot();
  g_log_created = false;
  g_log_in_memory = false;
  g_log_held.clear();
  g_log_path = path;
  g_file_failed = false;
  if (path.empty()) return true;
  // Standard error shows the log already; standard output's file is
  // written through its own descriptor, so the lines land between the
  // listing's rather than over them.
  if (g_to_stderr && is_standard_stream(path, 2)) return true;
  for (int fd : {1, 2}) {
    if (!is_standard_stream(path, fd)) continue;
    const int copy = dup(fd);
    g_log_file = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (g_log_file == nullptr && copy >= 0) close(copy);
    if (g_log_file) return true;
    if (why) *why = "The log file " + path + " cannot be opened: " + strerror(errno) + ".";
    return false;
  }
  const std::string target = existing_regular_file(path);
  if (!target.empty()) {
    g_log_file = open_beside(target, &g_log_temp);
    if (g_log_file) {
      g_log_target = target;
      g_log_temp_slot = TempFileSlot(g_log_temp, target);
      return true;
    }
    // No file can be made beside it (a folder the user may not write): the
    // file is opened as it stands and the log held until the run ends, when
    // it is written in place unless the run read that file.
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    g_log_file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (g_log_file == nullptr && fd >= 0) close(fd);
    if (g_log_file) {
      g_log_target = target;
      g_log_in_memory = true;
      return true;
    }
    if (why) *why = "The log file " + path + " cannot be opened: " + strerror(errno) + ".";
    return false;
  }
  // A new file, a FIFO or a device.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    g_log_file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (g_log_file == nullptr && fd >= 0) close(fd);
    g_log_created = g_log_file != nullptr;
  }
  if (g_log_file == nullptr) g_log_file = fopen(path.c_str(), "w");
  if (g_log_file) return true;
  if (why) *why = "The log file " + path + " cannot be opened: " + strerror(errno) + ".";
  return false;
}

void log_file_became_run_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (!g_log_target.empty() && same_file(path, g_log_target)) temp_file_drop_rename(g_log_temp_slot.slot());
}

bool log_finish_file(std::string* why) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_log_file == nullptr) return true;
  // The log file is one the run read or writes: the log is not put there.
  const auto kept_file_refusal = [] {
    return "The log file " + g_log_path +
           " is a file of this run (its program or a data set); the log was not written there.";
  };
  const bool in_memory = g_log_in_memory;
  std::string held;
  held.swap(g_log_held);
  g_log_in_memory = false;
  if (in_memory && run_file_kept(g_log_target)) {
    fclose(g_log_file);
    g_log_file = nullptr;
    if (why) *why = kept_file_refusal();
    return false;
  }
  bool ok = !in_memory || (fwrite(held.data(), 1, held.size(), g_log_file) == held.size() && fflush(g_log_file) == 0 &&
                           ftruncate(fileno(g_log_file), off_t(held.size())) == 0);
  ok = ok && fflush(g_log_file) == 0 && (g_log_temp.empty() || fsync(fileno(g_log_file)) == 0);
  int err = ok ? 0 : errno;
  if (fclose(g_log_file) != 0 && ok) ok = false, err = errno;
  g_log_file = nullptr;
  if (g_log_temp.empty()) {
    // A log the run made where a data set of the run stands (its sidecar's
    // name) would be taken for that data set's file by the next run.
    if (g_log_created && run_file_kept(g_log_path)) {
      unlink(g_log_path.c_str());
      if (why)
        *why = "The log file " + g_log_path + " is a file of this run (a data set's file or sidecar); it was removed.";
      return false;
    }
    // A failed write was reported when it happened.
    if (!ok && !g_file_failed && why) *why = "Writing the log file " + g_log_path + " failed: " + strerror(err) + ".";
    return ok || g_file_failed;
  }
  const std::string temp = g_log_temp;
  g_log_temp.clear();
  g_log_temp_slot = TempFileSlot();
  if (ok && run_file_kept(g_log_target)) {
    unlink(temp.c_str());
    if (why) *why = kept_file_refusal();
    return false;
  }
  if (ok && rename(temp.c_str(), g_log_target.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    if (why) *why = "Writing the log file " + g_log_path + " failed: " + strerror(err) + ".";
  }
  return ok;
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
