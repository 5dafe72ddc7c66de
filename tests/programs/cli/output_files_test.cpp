// Where a run's output files land and what they may never replace: an
// output data set committed CSV first and written through a FIFO or a
// device, with the system's reason when it cannot be written; a graph file
// that replaces a planted link; --log, --html and OUTSURV= refused where
// they name the program or a data set of the run.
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
    const std::string cmd = "cd '" + dir_.string() + "' && (" + prefix + " exec '" + halvex_binary() + "' " + options +
                            " p.hx > /dev/null 2> .log)";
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
  EXPECT_EQ(read_file(path("got.csv")).rfind("LeftBoundary,RightBoundary,SurvProb,", 0), 0u)
      << read_file(path("got.csv"));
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

namespace {

// Names in the folder that hold ".tmp" (temporary files left behind).
std::string temporaries(const fs::path& dir) {
  std::string out;
  for (const auto& e : fs::directory_iterator(dir))
    if (has(e.path().filename().string(), ".tmp")) out += e.path().filename().string() + " ";
  return out;
}

// An output named on the command line or by the step that is the program or
// a data set of the run is refused with an ERROR, and the file it names is
// left as it was, however its path is spelled.
TEST_F(OutputFiles, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  struct Case {
    const char* name;
    const char* program;  // "" for kStep
    const char* options;
    const char* old_o;  // text of o.csv before the run, or null for none
    const char* error;  // a part of the ERROR line
    bool ran;           // the step ran (the log was opened)
  } cases[] = {
      {"log onto the program", "", "--log p.hx", nullptr, "ERROR: --log p.hx names the program file p.hx;", false},
      {"log onto the program spelled otherwise", "", "--log ./p.hx", nullptr,
       "ERROR: --log ./p.hx names the program file p.hx;", false},
      {"report onto the program", "", "--html p.hx", nullptr, "ERROR: --html p.hx names the program file p.hx;", false},
      {"log onto the data", "", "--log d.csv", nullptr,
       "data set d cannot be used: ./d.csv is also the file that --log names, which would replace it.", true},
      {"log onto a link to the data", "", "--log link.csv", nullptr,
       "data set d cannot be used: ./d.csv is also the file that --log names", true},
      {"report onto the data", "", "--html d.csv", nullptr,
       "data set d cannot be used: ./d.csv is also the file that --html names", true},
      // The report would come after the data set the step wrote.
      {"report onto the output data set", "", "--html o.csv", nullptr,
       "ERROR: The HTML report could not be written: o.csv is a file of this run", true},
      {"report onto an earlier output data set", "", "--html o.csv", "lower\n1\n",
       "data set o cannot be used: ./o.csv is also the file that --html names; the data set WORK.O and the report "
       "cannot share it.",
       true},
      {"log onto the output data set", "", "--log o.csv", nullptr,
       "data set o cannot be used: ./o.csv is also the file that --log names", true},
      {"OUTSURV= onto DATA=", "proc censurv data=d outsurv=d; time (lower, upper); run;\n", "", nullptr,
       "data set d cannot be used: ./d.csv is the step's input data set WORK.D; the output data set WORK.D would "
       "replace it.",
       true},
      {"OUTSURV= onto DATA= named after it", "proc censurv outsurv=d data=d; time (lower, upper); run;\n", "", nullptr,
       "data set d cannot be used: ./d.csv is the step's input data set WORK.D;", true},
      {"OUTSURV= onto the program", "proc censurv data=d outsurv='p.hx'; time (lower, upper); run;\n", "", nullptr,
       "data set 'p.hx' cannot be used: p.hx is the program file p.hx, an input of this run; the output data set "
       "p.hx would replace it.",
       true},
  };
  fs::create_symlink("d.csv", path("link.csv"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = *c.program ? c.program : kStep;
    fs::remove(path("o.csv"));
    fs::remove(path("o.meta.json"));
    if (c.old_o) write("o.csv", c.old_o);
    RunResult r = run(program, c.options);
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_TRUE(has(r.log, c.error)) << r.log;
    EXPECT_EQ(read_file(path("d.csv")), kData);
    EXPECT_EQ(read_file(path("p.hx")), program);
    if (c.old_o) {
      EXPECT_EQ(read_file(path("o.csv")), c.old_o);
    }
    // Refused before anything ran: not even the log's first line.
    EXPECT_EQ(has(r.log, "NOTE: Step 1"), c.ran) << r.log;
    EXPECT_EQ(temporaries(dir_), "");
  }
}

// A log file that is there already is replaced when the run ends (through
// a link: its target), keeping its permissions; a new one is written as
// the run goes.
TEST_F(OutputFiles, ALogReplacesAnOldLogWhenTheRunEnds) {
  write("run.log", "the old log\n");
  fs::permissions(path("run.log"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("run.log", path("link.log"));
  RunResult r = run(kStep, "--log link.log");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(fs::is_symlink(path("link.log")));
  EXPECT_EQ(read_file(path("run.log")), r.log);
  EXPECT_EQ(fs::status(path("run.log")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  r = run(kStep, "--log new.log");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(read_file(path("new.log")), r.log);
  EXPECT_EQ(temporaries(dir_), "");
}

}  // namespace

namespace {

// A sidecar for d.csv: its labels are what the next run must still read.
const char* kSidecar = "{\"label\": \"d\", \"columns\": {\"lower\": {\"label\": \"Left end\"}}}\n";

// An output data set never replaces a file the run read: the step's DATA=
// sidecar through either of the output's two files, or an earlier step's
// DATA=; one the run wrote itself may be replaced.
TEST_F(OutputFiles, AnOutputNeverReplacesAnInputReadByTheRun) {
  struct Case {
    const char* name;
    const char* program;
    const char* error;  // a part of the ERROR line, or null: the run is well
  } cases[] = {
      {"OUTSURV= whose sidecar is DATA='s sidecar", "proc censurv data=d outsurv='d'; time (lower, upper); run;\n",
       "data set 'd' cannot be used: ./d.meta.json is the sidecar of the step's input data set WORK.D; the output "
       "data set d would replace it."},
      {"OUTSURV= onto DATA='s sidecar", "proc censurv data=d outsurv='d.meta.json'; time (lower, upper); run;\n",
       "./d.meta.json is the sidecar of the step's input data set WORK.D;"},
      {"OUTSURV= onto DATA='s sidecar named first",
       "proc censurv outsurv='d.meta.json' data=d; time (lower, upper); run;\n",
       "./d.meta.json is the sidecar of the step's input data set WORK.D; the output data set d.meta.json would "
       "replace it."},
      {"OUTSURV= sharing its sidecar with DATA= named first",
       "proc censurv outsurv='d' data=d; time (lower, upper); run;\n",
       "./d.meta.json is the sidecar of the step's input data set WORK.D;"},
      {"a later step's OUTSURV= onto an earlier DATA=",
       "proc censurv data=d outsurv=o; time (lower, upper); run;\n"
       "proc censurv data=o outsurv=d; time (leftboundary, rightboundary); run;\n",
       "data set d cannot be used: ./d.csv is the data set WORK.D, an input of this run; the output data set WORK.D "
       "would replace it."},
      {"a later step's OUTSURV= onto an earlier DATA='s sidecar",
       "proc censurv data=d outsurv=o; time (lower, upper); run;\n"
       "proc censurv data=o outsurv='d'; time (leftboundary, rightboundary); run;\n",
       "data set 'd' cannot be used: d.meta.json is the sidecar of the data set WORK.D, an input of this run; the "
       "output data set d would replace it."},
      {"a later step replaces what an earlier one wrote and a third read",
       "proc censurv data=d outsurv=o; time (lower, upper); run;\n"
       "proc censurv data=o outsurv=q; time (leftboundary, rightboundary); run;\n"
       "proc censurv data=d outsurv=o; time (lower, upper); run;\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("d.csv", kData);
    write("d.meta.json", kSidecar);
    for (const char* name : {"o.csv", "o.meta.json", "q.csv", "q.meta.json", "d", "d.meta.json.meta.json"})
      fs::remove(path(name));
    RunResult r = run(c.program);
    EXPECT_EQ(r.status, c.error ? 2 : 0) << r.log;
    if (c.error) {
      EXPECT_TRUE(has(r.log, c.error)) << r.log;
    }
    EXPECT_EQ(read_file(path("d.csv")), kData);
    EXPECT_EQ(read_file(path("d.meta.json")), kSidecar);
    EXPECT_EQ(temporaries(dir_), "");
    // The input still reads.
    EXPECT_EQ(run(kStep).status, 0);
  }
}

// A folder at the sidecar's name: the data set is not replaced, the
// message names the sidecar, and the folder stays.
TEST_F(OutputFiles, AFolderAtTheSidecarsNameKeepsTheOldDataSet) {
  write("o.csv", "lower\n1\n");
  fs::create_directory(path("o.meta.json"));
  RunResult r = run(kStep);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.log,
                  "ERROR: The data set WORK.O could not be written to ./o.csv: its sidecar ./o.meta.json is a "
                  "folder."))
      << r.log;
  EXPECT_EQ(read_file(path("o.csv")), "lower\n1\n");
  EXPECT_TRUE(fs::is_directory(path("o.meta.json")));
  EXPECT_EQ(temporaries(dir_), "");
}

// Two outputs of the command line that are one file, or a graph file's
// name in the --svg folder, are refused before anything is written.
TEST_F(OutputFiles, OutputsThatWouldReplaceEachOtherAreRefused) {
  struct Case {
    const char* options;
    const char* error;
  } cases[] = {
      {"--log x.txt --html x.txt", "ERROR: --log x.txt and --html x.txt name one file;"},
      {"--log x.txt --html ./sub/../x.txt", "ERROR: --log x.txt and --html ./sub/../x.txt name one file;"},
      {"--log old.txt --html link.txt", "ERROR: --log old.txt and --html link.txt name one file;"},
      {"--log sv3/1-SurvivalPlot.svg --svg sv3",
       "ERROR: --log sv3/1-SurvivalPlot.svg is a graph file's name in the --svg folder sv3;"},
      {"--html ./sv3/12-HazardPlot.svg --svg sv3/",
       "ERROR: --html ./sv3/12-HazardPlot.svg is a graph file's name in the --svg folder sv3/;"},
      {"--html pics/1-graph.svg --svg sv3",
       "ERROR: --html pics/1-graph.svg is a graph file's name in the --svg folder"},
      {"--log sub/../sv3/2-x.svg --svg new/../sv3", "ERROR: --log sub/../sv3/2-x.svg is a graph file's name in the"},
  };
  fs::create_directory(path("sub"));
  write("old.txt", "old\n");
  fs::create_symlink("old.txt", path("link.txt"));
  fs::create_directory(path("sv3"));
  fs::create_symlink("sv3", path("pics"));
  const std::string program = "proc censurv data=d plots=survival; time (lower, upper); run;\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RunResult r = run(program, c.options);
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_TRUE(has(r.log, c.error)) << r.log;
    EXPECT_FALSE(has(r.log, "NOTE: Step 1")) << r.log;
    EXPECT_FALSE(fs::exists(path("x.txt")));
    EXPECT_EQ(read_file(path("old.txt")), "old\n");
    EXPECT_TRUE(fs::is_empty(path("sv3")));
  }
  // Other files in the graph folder, or beside it, are well.
  RunResult r = run(program, "--log sv3/run.log --html sv3/1-Survival.html --svg sv3");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(
      has(read_file(path("sv3/run.log")), "NOTE: The graph SurvivalPlot was written to sv3/1-SurvivalPlot.svg"));
  EXPECT_TRUE(fs::exists(path("sv3/1-Survival.html")));
  r = run(program, "--log sv3.txt --svg sv3");
  EXPECT_EQ(r.status, 0) << r.log;
  r = run(program, "--log /dev/null --html /dev/null");
  EXPECT_EQ(r.status, 0) << r.log;
}

// Runs a shell command in the test's folder; its exit status.
int shell_in(const fs::path& dir, const std::string& command) {
  const int rc = std::system(("cd '" + dir.string() + "' && (" + command + ")").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// --log naming the file standard output goes to keeps the listing and the
// log together; one naming a FIFO or a device is written as the run goes.
TEST_F(OutputFiles, ALogOntoTheListingsFileKeepsBoth) {
  write("p.hx", kStep);
  ASSERT_EQ(shell_in(dir_, "'" + halvex_binary() + "' --log /dev/stdout p.hx > all.txt 2> .log"), 0);
  const std::string all = read_file(path("all.txt"));
  EXPECT_TRUE(has(all, "The CENSURV Procedure")) << all;
  EXPECT_TRUE(has(all, "NOTE: The data set WORK.O has")) << all;
  EXPECT_EQ(temporaries(dir_), "");
}

// The report asked for on standard output, itself sent to a file, comes
// after the listing in that file rather than in its place.
TEST_F(OutputFiles, AReportOntoTheListingsFileKeepsBoth) {
  write("p.hx", kStep);
  ASSERT_EQ(shell_in(dir_, "'" + halvex_binary() + "' --html /dev/stdout p.hx > all.txt 2> .log"), 0);
  const std::string all = read_file(path("all.txt"));
  const size_t listing = all.find("The CENSURV Procedure");
  const size_t report = all.find("<!DOCTYPE html>");
  EXPECT_NE(listing, std::string::npos) << all;
  EXPECT_NE(report, std::string::npos) << all;
  EXPECT_LT(listing, report) << all;
  EXPECT_EQ(temporaries(dir_), "");
}

// A log file that stands in a folder the user may not write is written in
// place when the run ends, unless the run read it.
TEST_F(OutputFiles, ALogInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  fs::create_directory(path("logs"));
  write("logs/run.log", "the old log\n");
  write("logs/e.csv", kData);
  // Root may write any folder: the run is then made as nobody.
  std::string as_user;
  if (geteuid() == 0) {
    if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "no setpriv to run as another user";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(dir_, fs::perms::all);
  }
  for (const char* name : {"d.csv", "logs/run.log", "logs/e.csv"}) fs::permissions(path(name), fs::perms::all);
  fs::permissions(path("logs"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  auto run_as_user = [&](const std::string& log, const std::string& data) {
    write("p.hx", "proc censurv data=" + data + "; time (lower, upper); run;\n");
    fs::permissions(path("p.hx"), fs::perms::all);
    return shell_in(dir_, as_user + "'" + halvex_binary() + "' --log " + log + " p.hx > /dev/null 2> /dev/null");
  };
  const int status = run_as_user("logs/run.log", "d");
  // A data set that is the log's file is read whole and refused.
  const int data_status = run_as_user("logs/e.csv", "'logs/e.csv'");
  fs::permissions(path("logs"), fs::perms::owner_all);
  EXPECT_EQ(status, 0);
  const std::string log = read_file(path("logs/run.log"));
  EXPECT_TRUE(has(log, "NOTE: Step 1")) << log;
  EXPECT_FALSE(has(log, "the old log")) << log;
  EXPECT_EQ(data_status, 2);
  EXPECT_EQ(read_file(path("logs/e.csv")), kData);
}

// A run ended by a signal keeps its log, as far as it got, in place of the
// old one, unless that file is a data set of the run. The run waits for a
// reader of its FIFO output when it is ended.
TEST_F(OutputFiles, ALogOfARunEndedByASignalReplacesTheOldLog) {
  struct Case {
    const char* log;
    const char* program;
    const char* kept;  // the text the log's file keeps, or null: the partial log
  } cases[] = {
      {"run.log", "proc censurv data=e outsurv=o; time (lower, upper); run;\n", nullptr},
      {"d.csv",
       "proc censurv data=d; time (lower, upper); run;\n"
       "proc censurv data=e outsurv=o; time (lower, upper); run;\n",
       kData},
  };
  write("e.csv", kData);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    if (!c.kept) write(c.log, "the old log\n");
    fs::remove(path("o.csv"));
    ASSERT_EQ(mkfifo(path("o.csv").c_str(), 0600), 0);
    write("p.hx", c.program);
    shell_in(dir_, "'" + halvex_binary() + "' --log " + c.log + " p.hx > /dev/null 2> .log & pid=$!; " +
                       "for i in $(seq 200); do grep -qs 'proc censurv data=e' .log && break; sleep 0.05; done; " +
                       "sleep 0.3; kill -TERM $pid; { wait $pid; } 2> /dev/null");
    const std::string log = read_file(path(c.log));
    if (c.kept) {
      EXPECT_EQ(log, c.kept);
    } else {
      EXPECT_TRUE(has(log, "NOTE: Step 1")) << log;
    }
    EXPECT_EQ(temporaries(dir_), "");
  }
}

// A new log or report at the name of a data set's sidecar is refused and
// leaves no file there, so the next run reads the data set; outputs onto a
// device share it.
TEST_F(OutputFiles, ALogAtASidecarsNameIsRemoved) {
  RunResult r = run("proc censurv data=d; time (lower, upper); run;\n", "--log d.meta.json");
  EXPECT_EQ(r.status, 2) << r.log;
  EXPECT_TRUE(has(r.log, "./d.meta.json is also the file that --log names")) << r.log;
  EXPECT_TRUE(has(r.log, "ERROR: The log file d.meta.json is a file of this run")) << r.log;
  EXPECT_FALSE(fs::exists(path("d.meta.json")));
  EXPECT_EQ(run(kStep).status, 0);
  r = run("proc censurv data=d; time (lower, upper); run;\n", "--html ./d.meta.json");
  EXPECT_EQ(r.status, 2) << r.log;
  EXPECT_TRUE(has(r.log, "ERROR: The HTML report could not be written: ./d.meta.json is a file of this run")) << r.log;
  EXPECT_FALSE(fs::exists(path("d.meta.json")));
  EXPECT_EQ(run(kStep).status, 0);
  r = run("proc censurv data=d outsurv='/dev/null'; time (lower, upper); run;\n", "--log /dev/null");
  EXPECT_EQ(r.status, 0) << r.log;
}

}  // namespace
