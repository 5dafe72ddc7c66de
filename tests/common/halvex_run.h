// Runs the real `halvex` binary on a program in a fresh folder, as a user
// runs it, and keeps what it wrote: exit status, listing, log, and any file
// of the folder by name. The folder is removed with the run.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace censurv_test {

// The whole text of a file ("" when it cannot be read).
std::string read_file(const std::string& path);
// The path of the built `halvex`.
std::string halvex_binary();
// How many times `piece` occurs in `text`, overlaps counted: the tables,
// graphs or messages of a run's listing, log or files.
inline size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class HalvexRun {
 public:
  // `files`: name -> text, written into the folder first (the program is
  // "p.hx"); `args`: extra command-line arguments before the program.
  HalvexRun(const std::string& program, const std::map<std::string, std::string>& files = {},
            const std::vector<std::string>& args = {});
  ~HalvexRun();
  HalvexRun(const HalvexRun&) = delete;
  HalvexRun& operator=(const HalvexRun&) = delete;

  int status = -1;      // exit status, or -1 when the binary did not exit normally
  std::string listing;  // standard output
  std::string log;      // standard error
  std::string dir;      // the folder of the run

  // The text of a file in the run's folder ("" when there is none).
  std::string file(const std::string& name) const;
  // The path of a name in the run's folder.
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

}  // namespace censurv_test
