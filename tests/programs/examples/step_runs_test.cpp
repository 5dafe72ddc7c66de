// Small procedure steps run by the real `halvex` binary on data written by
// the test: what the log says and what the listing and report hold when a
// cell is empty, when the test of equality cannot be made, and over many BY
// groups (under AddressSanitizer the run also shows that nothing leaks).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "tests/common/halvex_run.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) { return censurv_test::read_file(p.string()); }

// One program over one data set d.csv in a fresh folder.
struct StepRun {
  fs::path dir;
  int status = -1;
  std::string listing, log, html;

  StepRun(const std::string& name, const std::string& program, const std::string& csv) {
    dir = fs::temp_directory_path() / ("censurv_step_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "d.csv") << csv;
    std::ofstream(dir / "p.hx") << program;
    std::string cmd = "cd " + dir.string() + " && " + censurv_test::halvex_binary() +
                      " --html report.html p.hx > listing.txt 2> log.txt";
    int rc = std::system(cmd.c_str());
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    listing = read_file(dir / "listing.txt");
    log = read_file(dir / "log.txt");
    html = read_file(dir / "report.html");
  }
  ~StepRun() { fs::remove_all(dir); }
};

TEST(StepRuns, EmptyCellNoteNamesTheLevelsOnce) {
  // Stratum B has no RadChem row. The labels carry "Group 2: ..." and
  // "Stratum 2: ..." themselves; the note must not repeat those words. The
  // test asked for cannot be made: a warning, and exit status 1.
  StepRun run("empty_cell", "proc censurv data=d; time (l, r); strata s; test treatment; run;\n",
              "l,r,s,treatment\n1,3,A,Rad\n2,5,A,RadChem\n4,,A,Rad\n0,6,A,RadChem\n3,7,B,Rad\n5,,B,Rad\n2,4,B,Rad\n");
  ASSERT_EQ(run.status, 1) << run.log;
  EXPECT_NE(run.log.find("NOTE: Group 2: treatment = RadChem has no observations in Stratum 2: s = B.\n"),
            std::string::npos)
      << run.log;
}

TEST(StepRuns, FailedTestKeepsTheSummaryAndGraphs) {
  // Three iterations leave the pooled estimate of the test unconverged: the
  // test cannot be made. The log says so, and the estimates' Censoring
  // Summary and survival graph are still there; the test tables are not.
  std::string csv = "l,r,g\n";
  const char* rows[] = {"45,,A",   "6,10,A",  "0,7,A",   "46,,A", "7,16,A",  "17,,A",   "7,14,A",
                        "37,44,A", "0,8,A",   "4,11,A",  "8,,B",  "0,22,B",  "24,31,B", "17,27,B",
                        "17,23,B", "24,30,B", "16,24,B", "13,,B", "11,13,B", "16,20,B"};
  for (const char* r : rows) csv += std::string(r) + "\n";
  StepRun run("failed_test", "proc censurv data=d maxiter=3 plots=survival; time (l, r); test g; run;\n", csv);
  EXPECT_NE(run.log.find("NOTE: The test of equality of survival could not be computed."), std::string::npos)
      << run.log;
  EXPECT_NE(run.listing.find("Censoring Summary"), std::string::npos) << run.listing;
  EXPECT_EQ(run.listing.find("Test of Equality"), std::string::npos) << run.listing;
  EXPECT_NE(run.html.find("<svg"), std::string::npos);
}

TEST(StepRuns, ManyByGroupsEachWithAnEmptyCell) {
  // Twenty BY groups, each with stratum B lacking group Y. Every group is
  // estimated and noted once; under AddressSanitizer the run's exit status
  // also says that no row table or block of a group outlives the step.
  std::string csv = "b,l,r,s,g\n";
  for (int b = 1; b <= 20; ++b) {
    const std::string key = std::to_string(100 + b) + ",";
    for (const char* r : {"1,3,A,X", "2,5,A,Y", "4,,A,X", "0,6,A,Y", "3,7,B,X", "5,,B,X", "2,4,B,X"})
      csv += key + r + "\n";
  }
  StepRun run("many_by", "proc censurv data=d; by b; time (l, r); strata s; test g; run;\n", csv);
  ASSERT_EQ(run.status, 1) << run.log;  // each group's test cannot be made: a warning
  size_t notes = 0;
  for (size_t at = run.log.find("has no observations in"); at != std::string::npos;
       at = run.log.find("has no observations in", at + 1))
    ++notes;
  EXPECT_EQ(notes, 20u) << run.log;
}

}  // namespace
