// The run's own files and its named outputs; see run_files.h. Paths are
// kept and compared by identity when asked: a file removed or replaced
// since then no longer counts, so an inode number the system hands out
// again is never taken for it.
#include "host/core/run_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "host/core/log.h"

namespace halvex {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_kept;                           // paths of the run's own files
std::vector<std::pair<std::string, std::string>> g_named;  // (path, option) of the named outputs

// A file as it was when recorded: its path, identity and what it is.
struct Recorded {
  std::string path;
  dev_t dev;
  ino_t ino;
  std::string what;
};
std::vector<Recorded> g_inputs;   // read by the run and not written by it
std::vector<Recorded> g_written;  // written by the run

std::vector<std::string> g_names;  // names of the run's files that were not there when recorded

bool identity(const std::string& path, struct stat* st) { return !path.empty() && stat(path.c_str(), st) == 0; }
bool regular(const std::string& path, struct stat* st) { return identity(path, st) && S_ISREG(st->st_mode); }

// True when `r` is still the file at its path and that file is `st`.
bool still(const Recorded& r, const struct stat& st) {
  struct stat now {};
  return r.dev == st.st_dev && r.ino == st.st_ino && identity(r.path, &now) && now.st_dev == r.dev &&
         now.st_ino == r.ino;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  struct stat x {
  }, y{};
  return identity(a, &x) && identity(b, &y) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool is_standard_stream(const std::string& path, int fd) {
  struct stat a {
  }, b{};
  return stat(path.c_str(), &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string normalised_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  const std::filesystem::path p = std::filesystem::weakly_canonical(absolute, ec);
  std::string out = (ec ? absolute : p).lexically_normal().string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();  // "sv/"
  return out;
}

void run_file_keep(const std::string& path) {
  struct stat st {};
  if (!path.empty() && stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    // A name the run's data set would give a file (a sidecar not written
    // yet): no named output may make a file there either.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_names.push_back(normalised_path(path));
    return;
  }
  if (!regular(path, &st)) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const std::string& known : g_kept)
      if (known == path) return;
    g_kept.push_back(path);
  }
  log_file_became_run_file(path);
}

bool run_file_kept(const std::string& path) {
  struct stat st {};
  const std::string name = !path.empty() && stat(path.c_str(), &st) != 0 ? normalised_path(path) : "";
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& known : g_names)
    if (known == name) return true;
  for (const std::string& known : g_kept)
    if (same_file(known, path)) return true;
  return false;
}

void run_output_add(const std::string& path, const std::string& option) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_named.emplace_back(path, option);
}

std::string run_output_naming(const std::string& path) {
  struct stat st {};
  if (!regular(path, &st)) return "";
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [named, option] : g_named)
    if (same_file(named, path)) return option;
  return "";
}

void run_input_read(const std::string& path, const std::string& what) {
  struct stat st {};
  if (!regular(path, &st)) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const Recorded& w : g_written)
    if (still(w, st)) return;
  g_inputs.push_back({path, st.st_dev, st.st_ino, what});
}

void run_output_written(const std::string& path) {
  struct stat st {};
  if (!regular(path, &st)) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_written.push_back({path, st.st_dev, st.st_ino, ""});
}

std::string run_input_naming(const std::string& path) {
  struct stat st {};
  if (!regular(path, &st)) return "";
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const Recorded& r : g_inputs)
    if (still(r, st)) return r.what;
  return "";
}

}  // namespace halvex
