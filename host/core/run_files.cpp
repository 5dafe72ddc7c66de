// The run's own files and its named outputs; see run_files.h. Paths are
// kept and compared by identity when asked: a file removed or replaced
// since then no longer counts, so an inode number the system hands out
// again is never taken for it.
#include "host/core/run_files.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>
#include <vector>

namespace halvex {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_kept;                           // paths of the run's own files
std::vector<std::pair<std::string, std::string>> g_named;  // (path, option) of the named outputs

bool identity(const std::string& path, struct stat* st) { return !path.empty() && stat(path.c_str(), st) == 0; }

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  return identity(a, &x) && identity(b, &y) && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

void run_file_keep(const std::string& path) {
  struct stat st {};
  if (!identity(path, &st)) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const std::string& known : g_kept)
    if (known == path) return;
  g_kept.push_back(path);
}

bool run_file_kept(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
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
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [named, option] : g_named)
    if (same_file(named, path)) return option;
  return "";
}

void run_files_clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_kept.clear();
  g_named.clear();
}

}  // namespace halvex
