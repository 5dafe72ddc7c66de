#include "tests/common/test_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/core/extension_kernel_impl.h"
#include "host/core/fp_errors.h"
#include "host/core/library_dir.h"
#include "host/core/log.h"
#include "host/core/session.h"
#include "support/host/host_access.h"

namespace censurv_test {

TestHost::TestHost() : TestHost(Options{}) {}

TestHost::TestHost(Options options) {
  halvex::log_set_stderr(options.log_to_stderr);
  halvex::log_set_capture(true);
  halvex::log_take_captured();
  halvex::kernel_set_nls_enabled(options.nls);
  host_ = halvex::host_instance();
  module_globals_set(host_, nullptr);
  // The module is linked into the test (registered with the host under its
  // name): its floating-point raises come here.
  std::string error;
  halvex::fp_errors_install(halvex::load_library("survproc", &error));
  halvex::step_begin();
}

TestHost::~TestHost() {
  halvex::step_end();
  halvex::kernel_set_nls_enabled(true);
  halvex::log_set_capture(false);
  halvex::log_set_stderr(true);
}

std::string TestHost::take_log() { return halvex::log_take_captured(); }

int TestHost::end_step() {
  int code = halvex::step_end();
  halvex::step_begin();
  return code;
}

std::string test_data(const std::string& name) {
  std::string path = std::string(CENSURV_TEST_DATA_DIR) + "/" + name;
  if (access(path.c_str(), R_OK) != 0) ADD_FAILURE() << "test data set not readable: " << path;
  return path;
}

std::string source_path(const std::string& relative) { return std::string(CENSURV_SOURCE_DIR) + "/" + relative; }

}  // namespace censurv_test
