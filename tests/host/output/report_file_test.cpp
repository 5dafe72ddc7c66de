// Where the HTML report lands: what is at the path decides how it is
// written, and nothing but the report is left behind.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/output/report_file.h"
#include "tests/common/halvex_run.h"
#include "tests/common/test_folder.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) { return censurv_test::read_file(p.string()); }

class ReportFolder : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = censurv_test::fresh_test_folder("censurv_report"); }
  void TearDown() override { fs::remove_all(dir_); }
  // Names in the folder other than `except`.
  std::vector<std::string> others(const std::vector<std::string>& except) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string n = e.path().filename().string();
      if (std::find(except.begin(), except.end(), n) == except.end()) out.push_back(n);
    }
    return out;
  }
  fs::path dir_;
};

TEST_F(ReportFolder, ARegularFileIsReplacedAndKeepsItsPermissions) {
  const fs::path p = dir_ / "r.html";
  std::ofstream(p) << "an older and longer report";
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  std::string why;
  ASSERT_TRUE(halvex::report_file_write(p.string(), "<html>new</html>", &why)) << why;
  EXPECT_EQ(read_file(p), "<html>new</html>");
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(others({"r.html"}).empty());
}

TEST_F(ReportFolder, WhatIsNotAFileIsRefusedAndLeftAlone) {
  const fs::path folder = dir_ / "sub", dangling = dir_ / "dangling.html", sock = dir_ / "s.sock";
  fs::create_directories(folder);
  fs::create_symlink(dir_ / "nowhere" / "x.html", dangling);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const struct {
    fs::path path;
    const char* why;
  } cases[] = {
      {folder, "is a folder"},
      {dangling, "is a symbolic link whose target cannot be reached"},
      {sock, "is not a regular file"},
      {dir_ / "missing" / "r.html", "cannot"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(halvex::report_file_write(c.path.string(), "<html></html>", &why)) << c.path;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
  }
  close(fd);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_TRUE(fs::is_socket(sock));
  EXPECT_TRUE(others({"sub", "dangling.html", "s.sock"}).empty());
}

TEST_F(ReportFolder, ANewFileGetsTheOrdinaryPermissions) {
  const fs::path p = dir_ / "new.html";
  mode_t mask = umask(022);
  std::string why;
  ASSERT_TRUE(halvex::report_file_write(p.string(), "<html></html>", &why)) << why;
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // not the 0600 of a temporary file
}

}  // namespace
