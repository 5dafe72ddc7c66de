// A host for unit tests: the real host stand-in, with a step begun and the
// procedure module's globals pointing at it. Log lines are captured.
#pragma once
#include <string>

#include "hostif/host_instance.h"

namespace censurv_test {

class TestHost {
 public:
  struct Options {
    bool nls = true;  // national-language service present
    bool log_to_stderr = false;
  };
  TestHost();
  explicit TestHost(Options options);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  HostInstance* host() const { return host_; }
  // Log lines written since the last call.
  std::string take_log();
  // Ends the running step (clean-ups run) and returns its code; a new step begins.
  int end_step();

 private:
  HostInstance* host_;
};

// Path of a published data set in tests/data (cosmesis.csv, mice.csv,
// diabetes.csv, cosmesis-reference.md); a file that is not there fails the
// running test, so that no test passes on an empty read.
std::string test_data(const std::string& name);
// The older name of test_data.
inline std::string shared_data(const std::string& name) { return test_data(name); }
// Path of a file in the source tree.
std::string source_path(const std::string& relative);

}  // namespace censurv_test
