// Runs CENSURV steps through the real path (host parser, module, step
// routine) over a small CSV data set in a temporary folder, and hands back
// the step's code, its log and the interpreted state.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>
#include <fstream>
#include <string>

#include "host/core/program.h"
#include "host/data/data_services.h"
#include "tests/common/interpreted_state.h"
#include "tests/common/test_host.h"

namespace options_test {

// Interval-censored times (l, r], a group g, a stratum s, a weight f and
// two more grouping columns. Variable numbers: l 1, r 2, g 3, s 4, f 5,
// h 6, k 7.
inline const char* kData =
    "l,r,g,s,f,h,k\n"
    "0,2,A,x,1,1,u\n"
    "1,3,B,y,2,1,u\n"
    "2,4,A,x,1,2,v\n"
    "0,5,B,y,1,2,v\n"
    "3,6,A,y,1,1,u\n"
    "1,.,B,x,3,2,v\n"
    // The same six rows again: twelve units, so that a hazard request's
    // default ten cross-validation subsamples can be formed.
    "0,2,A,x,1,1,u\n"
    "1,3,B,y,2,1,u\n"
    "2,4,A,x,1,2,v\n"
    "0,5,B,y,1,2,v\n"
    "3,6,A,y,1,1,u\n"
    "1,.,B,x,3,2,v\n";
inline constexpr int kVarL = 1, kVarR = 2, kVarG = 3, kVarS = 4, kVarF = 5, kVarH = 6, kVarK = 7;

struct StepResult {
  int code = 0;
  std::string log;
  const InterpretedState* state = nullptr;  // null when the interpretation did not finish
};

class OptionsWorld {
 public:
  OptionsWorld() {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("options_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "d.csv") << kData;
    // Data sets are named as members of the WORK library, which is this folder.
    halvex::data_set_work_dir(dir_.string());
  }
  ~OptionsWorld() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string data() const { return "d"; }
  const std::filesystem::path& dir() const { return dir_; }

  // Runs "proc censurv data=<d> <options>; <statements> run;".
  StepResult run(const std::string& options, const std::string& statements = "time (l r);") {
    return run_text("proc censurv data=" + data() + " " + options + "; " + statements + " run;");
  }
  StepResult run_text(const std::string& text) {
    clear_interpreted_state_for_tests();
    host_.take_log();
    StepResult r;
    // The listing of the analysis is not what these tests look at.
    std::ostringstream listing;
    std::streambuf* saved = std::cout.rdbuf(listing.rdbuf());
    r.code = halvex::run_procedure_step("censurv", text, 1);
    std::cout.rdbuf(saved);
    r.log = host_.take_log();
    r.state = last_interpreted_state_for_tests();
    return r;
  }

 private:
  censurv_test::TestHost host_;
  std::filesystem::path dir_;
};

// True when the log has the line of message `number` (its text's start).
inline bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

}  // namespace options_test

namespace options_test {

// Data rows of a CSV written to the folder (0 when the file is absent).
inline int csv_rows(const std::filesystem::path& file) {
  std::ifstream f(file);
  if (!f) return 0;
  std::string line;
  int n = -1;  // the header
  while (std::getline(f, line))
    if (!line.empty()) ++n;
  return n < 0 ? 0 : n;
}

// One step of a table: the procedure statement's options, the other
// statements, the step code (0: below 108), log fragments that must (and must not) appear,
// and a check of the interpreted state (null when the interpretation is not
// expected to finish).
struct StepCase {
  std::string options;
  std::string statements;
  int code;
  std::vector<std::string> messages;
  std::function<void(const InterpretedState&)> check;
  std::vector<std::string> absent = {};
};

inline void run_cases(const std::vector<StepCase>& cases) {
  OptionsWorld w;
  for (const StepCase& c : cases) {
    SCOPED_TRACE("options: " + c.options + " | " + c.statements);
    StepResult r = w.run(c.options, c.statements.empty() ? "time (l r);" : c.statements);
    // Codes from 108 on come from the statements; below that the analysis
    // may add notes and warnings of its own.
    if (c.code >= 108) EXPECT_EQ(r.code, c.code) << r.log;
    else EXPECT_LT(r.code, 108) << r.log;
    for (const std::string& m : c.messages) EXPECT_TRUE(has(r.log, m)) << "missing: " << m << "\n" << r.log;
    for (const std::string& m : c.absent) EXPECT_FALSE(has(r.log, m)) << "unexpected: " << m << "\n" << r.log;
    if (c.check) {
      ASSERT_NE(r.state, nullptr) << r.log;
      c.check(*r.state);
    }
  }
}

}  // namespace options_test
