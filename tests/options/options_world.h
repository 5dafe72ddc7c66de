// Runs CENSURV steps through the real path (host parser, module, step
// routine) over a small CSV data set in a temporary folder, and hands back
// the step's code, its log and the interpreted state.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/program.h"
#include "host/data/data_services.h"
#include "procedure/statements/interpreted_state_for_tests.h"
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
    r.code = halvex::run_procedure_step("censurv", text, 1);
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
