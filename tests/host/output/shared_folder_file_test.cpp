// A file of the --svg folder: whatever another user planted at its name is
// replaced by the new file, never followed, opened or written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/output/report_file.h"
#include "tests/common/halvex_run.h"
#include "tests/common/test_folder.h"

namespace fs = std::filesystem;

namespace {

using halvex::ReportPlace;

std::string read_file(const fs::path& p) { return censurv_test::read_file(p.string()); }

TEST(SharedFolderFile, WhatStandsAtTheNameIsReplacedNotFollowed) {
  const fs::path dir = censurv_test::fresh_test_folder("censurv_svgname");
  const fs::path victim = dir / "victim.txt", name = dir / "1-SurvivalPlot.svg";
  struct Case {
    const char* what;
    void (*plant)(const fs::path& name, const fs::path& victim);
  } cases[] = {
      {"a link to another file", [](const fs::path& n, const fs::path& v) { fs::create_symlink(v, n); }},
      {"a dangling link", [](const fs::path& n, const fs::path& v) { fs::create_symlink(v.string() + ".no", n); }},
      // Opening a FIFO for writing would wait for a reader forever.
      {"a FIFO", [](const fs::path& n, const fs::path&) { ASSERT_EQ(mkfifo(n.c_str(), 0600), 0); }},
      {"an old drawing", [](const fs::path& n, const fs::path&) { std::ofstream(n) << "old"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(victim) << "keep me";
    c.plant(name, victim);
    std::string why;
    ASSERT_TRUE(halvex::report_file_write(name.string(), "<svg/>", &why, ReportPlace::kSharedFolder)) << why;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
    EXPECT_EQ(read_file(name), "<svg/>");
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(fs::exists(victim.string() + ".no"));
    fs::remove(name);
  }
  // A folder at the name is refused and left alone.
  fs::create_directory(name);
  std::string why;
  EXPECT_FALSE(halvex::report_file_write(name.string(), "<svg/>", &why, ReportPlace::kSharedFolder));
  EXPECT_EQ(why, name.string() + " is a folder; the file is not written there");
  EXPECT_TRUE(fs::is_directory(name));
  fs::remove_all(dir);
}

}  // namespace
