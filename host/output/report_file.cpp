#include "host/output/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/core/run_files.h"
#include "host/core/temp_files.h"

namespace halvex {
namespace {

std::string reason(int err) { return std::strerror(err); }

bool write_all(int fd, const std::string& text, int* err) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A FIFO or a device: no temporary file, no rename.
bool write_through(const std::string& path, const std::string& text, std::string* why) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open " + path + ": " + reason(errno);
    return false;
  }
  int err = 0;
  bool ok = write_all(fd, text, &err);
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (!ok) *why = "writing " + path + " failed: " + reason(err);
  return ok;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool replace_atomically(const std::string& path, const std::string& text, mode_t mode, std::string* why) {
  // The temporary file sits next to the report (a rename cannot cross file
  // systems) and has a name of its own, so concurrent runs never share it.
  std::string tmpl = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    *why = "cannot create a temporary file in " + folder_of(path) + ": " + reason(errno);
    return false;
  }
  TempFileSlot slot(tmpl);
  int err = 0;
  bool ok = fchmod(fd, mode) == 0 || (err = errno, false);
  ok = ok && write_all(fd, text, &err);
  ok = ok && (fsync(fd) == 0 || (err = errno, false));
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  ok = ok && (std::rename(tmpl.c_str(), path.c_str()) == 0 || (err = errno, false));
  if (!ok) {
    ::unlink(tmpl.c_str());
    *why = "writing " + path + " failed: " + reason(err);
  }
  return ok;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A name in the --svg folder: a regular file keeps its permissions, anything
// else but a folder is replaced by a new file, never written through.
bool replace_name(const std::string& path, const std::string& text, std::string* why) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *why = "cannot inspect " + path + ": " + reason(errno);
      return false;
    }
    return replace_atomically(path, text, new_file_mode(), why);
  }
  if (S_ISDIR(st.st_mode)) {
    *why = path + " is a folder; the file is not written there";
    return false;
  }
  if (S_ISREG(st.st_mode) && run_file_kept(path)) {
    *why = path + " is a file of this run (its program or a data set); it is not replaced";
    return false;
  }
  return replace_atomically(path, text, S_ISREG(st.st_mode) ? st.st_mode & 07777 : new_file_mode(), why);
}

}  // namespace

bool report_file_write(const std::string& path, const std::string& text, std::string* why, ReportPlace place) {
  if (path.empty()) {
    *why = "no file name was given";
    return false;
  }
  if (place == ReportPlace::kSharedFolder) return replace_name(path, text, why);
  std::string target = path;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace what the link points to; the link itself stays.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      *why = path + " is a symbolic link whose target cannot be reached: " + reason(errno);
      return false;
    }
    target = resolved;
    std::free(resolved);
  }
  if (run_file_kept(target)) {
    *why = path + " is a file of this run (its program or a data set); the report is not written there";
    return false;
  }
  // The file that standard output or error already writes to (/dev/stdout
  // with the listing sent to a file): the report follows what is there,
  // through that descriptor, instead of replacing the file and the listing
  // in it.
  for (const int fd : {1, 2}) {
    if (!is_standard_stream(target, fd)) continue;
    std::cout.flush();
    std::fflush(nullptr);
    int err = 0;
    if (write_all(fd, text, &err)) return true;
    *why = "writing " + path + " failed: " + reason(err);
    return false;
  }
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *why = "cannot inspect " + path + ": " + reason(errno);
      return false;
    }
    // A new file gets the ordinary permissions (0666 less the umask).
    return replace_atomically(target, text, new_file_mode(), why);
  }
  if (S_ISREG(st.st_mode)) return replace_atomically(target, text, st.st_mode & 07777, why);
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return write_through(target, text, why);
  *why = path + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a regular file") + "; the report is not written there";
  return false;
}

}  // namespace halvex
