// Temporary files removed when a signal ends the run: each handled signal
// removes exactly the files in the table, then ends the process with that
// same signal, as it would have ended without the handler.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/core/temp_files.h"

namespace fs = std::filesystem;

namespace {

TEST(TempFiles, EachHandledSignalRemovesTheTableAndEndsTheRunWithItself) {
  const fs::path dir = fs::temp_directory_path() / ("censurv_temp_files_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path temp = dir / "out.csv.tmp-abc123", kept = dir / "in.csv";
    std::ofstream(temp) << "partial";
    std::ofstream(kept) << "data";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      halvex::temp_file_register(temp.string());
      halvex::temp_files_install_signal_handlers();
      if (sig == SIGPIPE) {
        // As `halvex p.hx | head` gets it: a write to a pipe nobody reads.
        int p[2];
        if (pipe(p) != 0) _exit(3);
        close(p[0]);
        (void)!write(p[1], "x", 1);
      } else {
        raise(sig);
      }
      _exit(0);  // not reached when the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(kept));
  }
  fs::remove_all(dir);
}

// A held log is renamed over the file it replaces by a signal; once that
// file turned out to be one the run reads, it is removed instead.
TEST(TempFiles, ASignalRenamesAHeldFileUnlessTheRenameWasDropped) {
  const fs::path dir = fs::temp_directory_path() / ("censurv_temp_rename_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "renamed");
    const fs::path temp = dir / "run.log.tmp-abc123", target = dir / "run.log";
    std::ofstream(temp) << "partial log";
    std::ofstream(target) << "old";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int slot = halvex::temp_file_register_rename(temp.string(), target.string());
      if (drop) halvex::temp_file_drop_rename(slot);
      halvex::temp_files_install_signal_handlers();
      raise(SIGTERM);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(fs::exists(temp));
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, drop ? "old" : "partial log");
  }
  fs::remove_all(dir);
}

TEST(TempFiles, ReleasedSlotsAreReusedAndLeaveTheTable) {
  const int a = halvex::temp_file_register("/tmp/a.tmp-1");
  const int b = halvex::temp_file_register("/tmp/b.tmp-2");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  halvex::temp_file_release(a);
  auto now = halvex::temp_files_registered();
  EXPECT_EQ(std::count(now.begin(), now.end(), "/tmp/a.tmp-1"), 0);
  EXPECT_EQ(std::count(now.begin(), now.end(), "/tmp/b.tmp-2"), 1);
  {
    halvex::TempFileSlot held("/tmp/c.tmp-3");
    now = halvex::temp_files_registered();
    EXPECT_EQ(std::count(now.begin(), now.end(), "/tmp/c.tmp-3"), 1);
  }
  now = halvex::temp_files_registered();
  EXPECT_EQ(std::count(now.begin(), now.end(), "/tmp/c.tmp-3"), 0);
  halvex::temp_file_release(b);
  EXPECT_EQ(halvex::temp_file_register(std::string(5000, 'x')), -1);  // too long for a slot
}

}  // namespace
