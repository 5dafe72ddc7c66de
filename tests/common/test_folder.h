// A fresh, empty folder for the files of the running test, named after it
// (<temp>/<prefix>_<pid>_<test name>), so that tests run side by side never
// share one. The fixture removes it when the test ends.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace censurv_test {

inline std::filesystem::path fresh_test_folder(const std::string& prefix) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace censurv_test
