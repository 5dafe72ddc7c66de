// Regression cases of the whole-step fuzz target (tools/stepfuzz): every
// program under tests/data/fuzz/step runs through the real `halvex` binary
// with its data set (NAME.hx with NAME.csv, read as the data set d), as the
// fuzz target ran it. Each must end with an exit status of 0, 1 or 2 (a
// sanitizer finding ends with another) and meet what its leading comment
// asks for:
//   status: N            the exit status
//   log: TEXT            a line of the log holds TEXT
//   listing: TEXT        the listing holds TEXT
//   FILE: TEXT           the output file FILE (o.csv ...) holds TEXT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/common/halvex_run.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) { return censurv_test::read_file(p.string()); }

struct Expectation {
  std::string where;  // "status", "log", "listing" or a file name
  std::string text;
};

// The "key: text" lines of the program's leading comment.
std::vector<Expectation> expectations(const std::string& program) {
  std::vector<Expectation> out;
  const size_t end = program.find("*/");
  if (program.rfind("/*", 0) != 0 || end == std::string::npos) return out;
  std::istringstream lines(program.substr(2, end - 2));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t a = line.find_first_not_of(" \t");
    const size_t colon = line.find(": ");
    if (a == std::string::npos || colon == std::string::npos || colon < a) continue;
    const std::string key = line.substr(a, colon - a);
    const bool file = key.find('.') != std::string::npos && key.find(' ') == std::string::npos;
    if (key != "status" && key != "log" && key != "listing" && !file) continue;  // prose
    out.push_back({key, line.substr(colon + 2)});
  }
  return out;
}

std::vector<fs::path> cases() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(CENSURV_SOURCE_DIR) / "tests/data/fuzz/step"))
    if (e.path().extension() == ".hx") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StepFuzzCases, EveryCaseEndsCleanlyAsItsCommentSays) {
  const std::vector<fs::path> all = cases();
  ASSERT_FALSE(all.empty());
  for (const fs::path& program : all) {
    const std::string name = program.stem().string();
    SCOPED_TRACE(name);
    const fs::path dir = fs::temp_directory_path() / ("censurv_fuzzcase_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(program, dir / "case.hx");
    fs::copy_file(program.parent_path() / (name + ".csv"), dir / "d.csv");
    const std::string cmd = censurv_test::halvex_binary() + " " + (dir / "case.hx").string() + " > " +
                            (dir / "listing.txt").string() + " 2> " + (dir / "log.txt").string();
    const int rc = std::system(cmd.c_str());
    const int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    const std::string log = read_file(dir / "log.txt");
    EXPECT_TRUE(status >= 0 && status <= 2) << "status " << status << "\n" << log;
    for (const Expectation& e : expectations(read_file(program))) {
      if (e.where == "status") {
        EXPECT_EQ(std::to_string(status), e.text) << log;
      } else if (e.where == "log") {
        EXPECT_NE(log.find(e.text), std::string::npos) << e.text << "\n" << log;
      } else if (e.where == "listing") {
        const std::string listing = read_file(dir / "listing.txt");
        EXPECT_NE(listing.find(e.text), std::string::npos) << e.text << "\n" << listing;
      } else {
        const std::string file = read_file(dir / e.where);
        EXPECT_NE(file.find(e.text), std::string::npos) << e.where << ": " << e.text << "\n" << file;
      }
    }
    fs::remove_all(dir);
  }
}

}  // namespace
