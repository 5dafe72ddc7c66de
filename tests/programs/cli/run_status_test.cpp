// Whole programs run by the `halvex` binary as a user runs them: what the
// log says, the step's return code, the exit status and the files left
// behind, judged together. An ERROR line always means exit status 2 and an
// erroneous step; a WARNING line means at least 1; a step that fails before
// it reads any group leaves no output data set; a failed write of the
// listing, the log or the report is an ERROR with the system's reason.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/common/halvex_run.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) { return censurv_test::read_file(p.string()); }

using censurv_test::halvex_binary;

// Interval-censored rows in two BY groups, not sorted by g.
const char* kUnsorted =
    "g,lower,upper\n"
    "2,1,2\n"
    "1,3,4\n"
    "2,2,5\n"
    "1,1,3\n";
// Sorted by g; group 2 has no usable row.
const char* kSorted =
    "g,lower,upper\n"
    "1,1,2\n"
    "1,3,4\n"
    "2,.,.\n"
    "3,1,3\n"
    "3,2,5\n";

// A fresh folder with the two data sets; runs programs in it.
class RunFolder {
 public:
  explicit RunFolder(const std::string& name) {
    dir_ = fs::temp_directory_path() / ("censurv_cli_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "u.csv") << kUnsorted;
    std::ofstream(dir_ / "s.csv") << kSorted;
  }
  ~RunFolder() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }

  struct Result {
    int status = -1;  // exit status, or -1 when ended by a signal
    std::string log;
    std::string listing;
  };
  // Runs `program` (written to p.hx) with `options`; the listing goes to
  // `listing_to` when given, else to a file of the folder.
  Result run(const std::string& program, const std::string& options = "", const std::string& listing_to = "",
             const std::string& program_arg = "") const {
    std::ofstream(dir_ / "p.hx") << program;
    const fs::path listing = dir_ / "listing.txt", log = dir_ / "log.txt";
    const std::string cmd = "cd " + dir_.string() + " && " + halvex_binary() + " " + options + " " +
                            (program_arg.empty() ? std::string("p.hx") : program_arg) + " > " +
                            (listing_to.empty() ? listing.string() : listing_to) + " 2> " + log.string();
    const int rc = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.log = read_file(log);
    r.listing = read_file(listing);
    return r;
  }

 private:
  fs::path dir_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files of a folder whose names contain ".tmp" (temporary files left behind).
std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (has(e.path().filename().string(), ".tmp")) out.push_back(e.path().filename().string());
  return out;
}

struct StatusCase {
  const char* name;
  const char* program;
  const char* options;           // command-line options before the program
  const char* listing_to;        // where the listing goes ("": a file)
  int status;                    // expected exit status
  int step_code;                 // expected "return code" of the step, or -1 for no step line
  std::vector<std::string> log;  // lines (or parts) the log must hold
  bool outsurv_written;          // o.csv exists after the run
};

TEST(RunStatus, LogClassStepCodeExitStatusAndFilesAgree) {
  const StatusCase cases[] = {
      {"clean", "proc censurv data=s outsurv=o; time (lower, upper); run;", "", "", 0, 0, {}, true},
      // The BY check refuses the data before the first group: an error, and
      // no OUTSURV= file holding only its header.
      {"unsorted BY",
       "proc censurv data=u outsurv=o; by g; time (lower, upper); run;",
       "",
       "",
       2,
       112,
       {"ERROR: The data set WORK.U is not sorted by the BY variables"},
       false},
      // Warnings that carry no step code still make the exit status 1.
      {"ALPHA=0",
       "proc censurv data=s alpha=0 outsurv=o; time (lower, upper); run;",
       "",
       "",
       1,
       0,
       {"WARNING: The ALPHA= value must be greater than 0"},
       true},
      {"MAXTIME=0",
       "proc censurv data=s maxtime=0 outsurv=o; time (lower, upper); run;",
       "",
       "",
       1,
       0,
       {"WARNING: The MAXTIME= value must be greater than 0"},
       true},
      {"NIMSE=0",
       "proc censurv data=s imputation(nimse=0) outsurv=o; time (lower, upper); run;",
       "",
       "",
       1,
       0,
       {"WARNING: The number of imputations given with NIMSE= or NIMTEST= must be at least 1"},
       true},
      {"second TIME",
       "proc censurv data=s outsurv=o; time (lower, upper); time (upper, lower); run;",
       "",
       "",
       1,
       0,
       {"WARNING: More than one TIME statement is given"},
       true},
      // An error inside one BY group: the group is named after its messages,
      // the other groups' output is kept.
      {"error in a BY group",
       "proc censurv data=s outsurv=o; by g; time (lower, upper); run;",
       "",
       "",
       2,
       112,
       {"ERROR: There are no valid observations.\nNOTE: The messages above are for the BY group g=2.\n"},
       true},
      {"count out of range",
       "proc censurv data=s outsurv=o imputation(nimse=100000000000000); time (lower, upper); run;",
       "",
       "",
       2,
       2000,
       {"ERROR: The value 100000000000000 of the NIMSE= option is out of range; it must be from 1 to 2147483647."},
       false},
      {"STRATA twice",
       "proc censurv data=s outsurv=o; strata g g; time (lower, upper); run;",
       "",
       "",
       2,
       2000,
       {"ERROR: The variable g is listed more than once in the STRATA statement."},
       false},
      // Failed writes of the listing, the log and the report.
      {"listing to a full device",
       "proc censurv data=s; time (lower, upper); run;",
       "",
       "/dev/full",
       2,
       0,
       {"ERROR: The listing could not be written to standard output: No space left on device."},
       false},
      // The failed log write is found at the log's first line, the echo of
      // the program before its step: the run fails, the step itself is clean.
      {"log to a full device",
       "proc censurv data=s; time (lower, upper); run;",
       "--log /dev/full",
       "",
       2,
       0,
       {"ERROR: Writing the log file /dev/full failed: No space left on device."},
       false},
      {"log in a missing folder",
       "proc censurv data=s; time (lower, upper); run;",
       "--log /no/such/dir/x.log",
       "",
       2,
       -1,
       {"ERROR: The log file /no/such/dir/x.log cannot be opened: No such file or directory."},
       false},
      {"data set in a folder that takes no files",
       "libname q '/proc/self';\nproc censurv data=s outsurv=q.o; time (lower, upper); run;",
       "",
       "",
       2,
       112,
       {"ERROR: The data set Q.O cannot be created (/proc/self/o.csv: "},
       false},  // and the system's reason
      // A device is written through, never replaced.
      {"report onto a full device",
       "proc censurv data=s; time (lower, upper); run;",
       "--html /dev/full",
       "",
       2,
       0,
       {"ERROR: The HTML report could not be written: writing /dev/full failed: No space left on device."},
       false},
      {"report onto a folder",
       "proc censurv data=s; time (lower, upper); run;",
       "--html /tmp",
       "",
       2,
       0,
       {"ERROR: The HTML report could not be written: /tmp is a folder; the report is not written there."},
       false},
  };
  RunFolder folder("status");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder.dir() / "o.csv");
    fs::remove(folder.dir() / "o.meta.json");
    RunFolder::Result r = folder.run(c.program, c.options, c.listing_to);
    EXPECT_EQ(r.status, c.status) << r.log;
    for (const std::string& line : c.log) EXPECT_TRUE(has(r.log, line)) << "missing: " << line << "\n" << r.log;
    const std::string ended = "NOTE: The CENSURV procedure step ended with return code ";
    if (c.step_code < 0) {
      EXPECT_FALSE(has(r.log, ended)) << r.log;
    } else {
      EXPECT_TRUE(has(r.log, ended + std::to_string(c.step_code) + ".")) << r.log;
    }
    // The log's classes and the status agree whatever the case.
    if (has(r.log, "ERROR:")) {
      EXPECT_EQ(r.status, 2) << r.log;
    }
    if (has(r.log, "WARNING:")) {
      EXPECT_GE(r.status, 1) << r.log;
    }
    EXPECT_EQ(fs::exists(folder.dir() / "o.csv"), c.outsurv_written) << r.log;
    EXPECT_TRUE(temporaries(folder.dir()).empty());
  }
}

TEST(RunStatus, AFolderGivenAsTheProgramIsNamedSo) {
  RunFolder folder("folder");
  RunFolder::Result r = folder.run("", "", "", folder.dir().string());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.log, "ERROR: Cannot read the program file \"" + folder.dir().string() + "\": it is a folder."))
      << r.log;
}

// The report replaces a regular file atomically, replaces the target of a
// symbolic link (the link stays), is written through a FIFO, and never
// collides with a second run writing the same report.
TEST(HtmlReport, LandsWhereThePathPointsWithoutReplacingIt) {
  RunFolder folder("html");
  const std::string program = "proc censurv data=s; time (lower, upper); run;";
  const fs::path target = folder.dir() / "target.html", link = folder.dir() / "link.html";
  std::ofstream(target) << "old";
  fs::create_symlink(target, link);
  RunFolder::Result r = folder.run(program, "--html " + link.string());
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(has(read_file(target), "<html"));

  const fs::path fifo = folder.dir() / "report.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path copy = folder.dir() / "copy.html";
  // A reader drains the FIFO in the background while the run writes it.
  const std::string reader = "cat " + fifo.string() + " > " + copy.string() + " &";
  ASSERT_EQ(std::system(reader.c_str()), 0);
  r = folder.run(program, "--html " + fifo.string());
  EXPECT_EQ(r.status, 0) << r.log;
  for (int i = 0; i < 100 && !has(read_file(copy), "</html>"); ++i) usleep(20000);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(has(read_file(copy), "</html>"));
  // Should the run not have written, the reader still gets its end of file.
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
  EXPECT_TRUE(temporaries(folder.dir()).empty());
}

TEST(HtmlReport, ConcurrentRunsWritingOneReportBothSucceed) {
  RunFolder folder("concurrent");
  std::ofstream(folder.dir() / "p.hx") << "proc censurv data=s; time (lower, upper); run;";
  const fs::path report = folder.dir() / "r.html";
  std::string cmd = "cd " + folder.dir().string() + " && fail=0; for i in 1 2 3 4 5 6; do ";
  cmd += halvex_binary() + " --html " + report.string() + " p.hx > /dev/null 2>&1 & a=$!; ";
  cmd += halvex_binary() + " --html " + report.string() + " p.hx > /dev/null 2>&1 & b=$!; ";
  cmd += "wait $a || fail=1; wait $b || fail=1; done; exit $fail";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
  EXPECT_TRUE(has(read_file(report), "</html>"));
  EXPECT_TRUE(temporaries(folder.dir()).empty());
}

// `halvex p.hx | head`: the run is ended by SIGPIPE while it writes an
// output data set, and removes the data set's temporary file on its way out.
TEST(SignalEnd, AListingPipeClosedEarlyLeavesNoTemporaryFile) {
  RunFolder folder("pipe");
  {
    // Many one-row strata: a listing far longer than a pipe holds, written
    // while OUTSURV= is still open.
    std::ofstream csv(folder.dir() / "many.csv");
    csv << "s,lower,upper\n";
    for (int i = 0; i < 3000; ++i) csv << i << "," << i % 7 + 1 << "," << i % 7 + 3 << "\n";
  }
  std::ofstream(folder.dir() / "p.hx") << "proc censurv data=many outsurv=o; strata s; time (lower, upper); run;";
  const std::string cmd = "cd " + folder.dir().string() + " && " + halvex_binary() +
                          " p.hx 2> /dev/null | head -c 100 > /dev/null; exit ${PIPESTATUS[0]}";
  const int rc = std::system(("bash -c '" + cmd + "'").c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 128 + SIGPIPE);  // ended by the signal, as without a handler
  EXPECT_TRUE(temporaries(folder.dir()).empty());
  EXPECT_FALSE(fs::exists(folder.dir() / "o.csv"));
}

}  // namespace
