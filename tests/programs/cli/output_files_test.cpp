// Where a run's output files land and what can never be one: an output
// data set committed CSV first and written through a FIFO or a device,
// with the system's reason when it cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/halvex_run.h"
#include "tests/common/test_folder.h"

namespace fs = std::filesystem;

namespace {

using censurv_test::halvex_binary;
using censurv_test::read_file;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Twelve interval-censored rows: an OUTSURV= data set of a few rows.
const char* kData = "lower,upper\n0,2\n1,3\n2,5\n4,6\n1,4\n3,7\n5,9\n6,8\n2,6\n7,10\n0,1\n8,12\n";
const char* kStep = "proc censurv data=d outsurv=o; time (lower, upper); run;\n";

struct RunResult {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string log;  // standard error
};

// A fresh folder holding d.csv; runs halvex there with a shell prefix
// (limits, traps) before it, the listing thrown away.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = censurv_test::fresh_test_folder("censurv_outfiles");
    write("d.csv", kData);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  RunResult run(const std::string& program, const std::string& options = "", const std::string& prefix = "") const {
    write("p.hx", program);
    const std::string cmd = "cd '" + dir_.string() + "' && (" + prefix + " exec '" + halvex_binary() + "' " +
                            options + " p.hx > /dev/null 2> .log)";
    const int rc = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.log = read_file(path(".log"));
    return r;
  }

  fs::path dir_;
};

TEST_F(OutputFiles, ADataSetOntoAFifoIsWrittenThroughAndTheFifoStays) {
  ASSERT_EQ(mkfifo(path("o.csv").c_str(), 0600), 0);
  // A reader drains the FIFO in the background while the run writes it.
  ASSERT_EQ(std::system(("timeout 20 cat '" + path("o.csv") + "' > '" + path("got.csv") + "' &").c_str()), 0);
  RunResult r = run(kStep);
  EXPECT_EQ(r.status, 0) << r.log;
  for (int i = 0; i < 100 && !has(read_file(path("got.csv")), "\n"); ++i) usleep(20000);
  EXPECT_TRUE(fs::is_fifo(path("o.csv")));
  EXPECT_EQ(read_file(path("got.csv")).rfind("LeftBoundary,RightBoundary,SurvProb,", 0), 0u) << read_file(path("got.csv"));
  // The CSV text alone: no sidecar beside a FIFO.
  EXPECT_FALSE(fs::exists(path("o.meta.json")));
}

// A data set whose name leads to a full device: the device stays, and the
// message has the system's reason.
TEST_F(OutputFiles, ADataSetOntoAFullDeviceFailsWithTheReason) {
  struct stat st {};
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", path("o.csv"));
  RunResult r = run(kStep);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.log, "ERROR: The data set WORK.O could not be written to ./o.csv: No space left on device."))
      << r.log;
  EXPECT_TRUE(fs::is_symlink(path("o.csv")));
  EXPECT_FALSE(fs::exists(path("o.meta.json")));
}

// A failed CSV leaves no sidecar: the CSV is put in place first.
TEST_F(OutputFiles, ADataSetThatCannotBePlacedLeavesNoSidecar) {
  fs::create_directory(path("o.csv"));
  RunResult r = run(kStep);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.log, "ERROR: The data set WORK.O could not be written to ./o.csv: Is a directory.")) << r.log;
  EXPECT_FALSE(fs::exists(path("o.meta.json")));
  EXPECT_TRUE(fs::is_directory(path("o.csv")));
}

// Rows that fail to be written (a file-size limit stands for a full disk)
// are an ERROR with the system's reason.
TEST_F(OutputFiles, AFailedRowWriteGivesTheSystemsReason) {
  std::string big = "lower,upper\n";
  for (int i = 0; i < 3000; ++i) big += std::to_string(i % 997) + "," + std::to_string(i % 997 + 1 + i % 41) + "\n";
  write("d.csv", big);
  // 40 KiB: the data set and the program fit, the rows do not.
  RunResult r = run(kStep, "", "trap '' XFSZ; ulimit -f 40;");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.log, "File too large")) << r.log;
  EXPECT_FALSE(fs::exists(path("o.csv")));
}

}  // namespace

namespace {

// A link planted in the --svg folder under the name the first graph gets
// does not lead the run to overwrite the file it points to.
TEST_F(OutputFiles, AGraphFileReplacesALinkPlantedAtItsName) {
  fs::create_directory(path("pictures"));
  write("victim.txt", "keep me");
  fs::create_symlink(path("victim.txt"), path("pictures/1-SurvivalPlot.svg"));
  RunResult r = run("proc censurv data=d plots=survival; time (lower, upper); run;\n", "--svg pictures");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(read_file(path("victim.txt")), "keep me");
  EXPECT_FALSE(fs::is_symlink(path("pictures/1-SurvivalPlot.svg")));
  EXPECT_TRUE(has(read_file(path("pictures/1-SurvivalPlot.svg")), "<svg")) << r.log;
}

}  // namespace
