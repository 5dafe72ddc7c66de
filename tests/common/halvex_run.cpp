// Running the real binary for whole-program tests; see halvex_run.h.
#include "tests/common/halvex_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace censurv_test {

namespace {

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string halvex_binary() { return std::string(CENSURV_BINARY_DIR) + "/bin/halvex"; }

HalvexRun::HalvexRun(const std::string& program, const std::map<std::string, std::string>& files,
                     const std::vector<std::string>& args) {
  static std::atomic<int> serial{0};
  fs::path d =
      fs::temp_directory_path() / ("halvex_run_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
  fs::remove_all(d);
  fs::create_directories(d);
  dir = d.string();
  for (const auto& [name, text] : files) std::ofstream(d / name, std::ios::binary) << text;
  std::ofstream(d / "p.hx", std::ios::binary) << program;
  std::string cmd = "cd " + shell_quoted(dir) + " && " + shell_quoted(halvex_binary());
  for (const std::string& a : args) cmd += " " + shell_quoted(a);
  cmd += " p.hx > .listing 2> .log";
  int rc = std::system(cmd.c_str());
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  listing = read_file(d / ".listing");
  log = read_file(d / ".log");
}

HalvexRun::~HalvexRun() {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string HalvexRun::file(const std::string& name) const { return read_file(fs::path(dir) / name); }

}  // namespace censurv_test
