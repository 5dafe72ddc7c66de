// BOOTSTRAP on the cosmesis data, run by the `halvex` binary as a user runs
// it: the bootstrap column of the estimate tables, the ConvergenceStatus row
// of the resamples, the OUTSURV= columns with limits that follow the LOGLOG
// formula from BTStderr, and the same data set for one worker thread and
// many.
#include <gtest/gtest.h>

#include <cmath>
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

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == sep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// One program over a copy of the cosmesis data in a fresh folder.
struct ProgramRun {
  fs::path dir;
  int status = -1;
  std::string listing, log, outsurv;

  ProgramRun(const std::string& name, const std::string& program) {
    dir = fs::temp_directory_path() / ("censurv_bootstrap_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(CENSURV_SOURCE_DIR) / "examples" / "cosmesis.csv", dir / "cosmesis.csv");
    std::ofstream(dir / "boot.hx") << program;
    const std::string cmd = censurv_test::halvex_binary() + " " + (dir / "boot.hx").string() + " > " +
                            (dir / "listing.txt").string() + " 2> " + (dir / "log.txt").string();
    const int rc = std::system(cmd.c_str());
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    listing = read_file(dir / "listing.txt");
    log = read_file(dir / "log.txt");
    outsurv = read_file(dir / "surv.csv");
  }
  ~ProgramRun() { fs::remove_all(dir); }
};

// Both seeds are given: runs in two processes compare bit for bit, and a
// seed left to the clock differs between them.
std::string program(int cpus) {
  return "options threads cpucount=" + std::to_string(cpus) +
         ";\n"
         "proc censurv data=cosmesis outsurv=surv imputation(seed=4321) bootstrap(seed=1234 nboot=200);\n"
         "   time (lower, upper);\n"
         "   test treatment;\n"
         "run;\n";
}

TEST(BootstrapProgram, CosmesisShowsBootstrapErrorsInTablesAndOutsurv) {
  ProgramRun run("one", program(1));
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.listing.find("Bootstrap Standard Error"), std::string::npos) << run.listing;
  // One ConvergenceStatus row per curve counts the resamples.
  size_t rows = 0;
  for (size_t at = 0; (at = run.listing.find("200 of 200 bootstrap resamples succeeded.", at)) != std::string::npos;
       ++at)
    ++rows;
  EXPECT_EQ(rows, 2u) << run.listing;
  EXPECT_EQ(run.log.find("Bootstrap standard errors are not available"), std::string::npos) << run.log;

  std::istringstream lines(run.outsurv);
  std::string header;
  std::getline(lines, header);
  const auto names = split(header, ',');
  auto col = [&](const char* n) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == n) return i;
    ADD_FAILURE() << "no column " << n << " in " << header;
    return size_t{0};
  };
  const size_t c_group = col("treatment"), c_surv = col("SurvProb"), c_bt = col("BTStderr"),
               c_lo = col("SurvProb_LCL_BT"), c_hi = col("SurvProb_UCL_BT");
  const double z = 1.959963984540054;  // ALPHA = 0.05
  std::vector<std::vector<std::string>> data;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) data.push_back(split(line, ','));
  ASSERT_GT(data.size(), 10u);
  int positive = 0;
  for (size_t r = 0; r < data.size(); ++r) {
    const auto& cells = data[r];
    const bool last_of_curve = r + 1 == data.size() || data[r + 1][c_group] != cells[c_group];
    const double S = std::stod(cells[c_surv]);
    const double se = std::stod(cells[c_bt]);
    if (last_of_curve) {
      EXPECT_EQ(se, 0.0) << "row " << r;  // the last interval carries the rest of the mass
      continue;
    }
    EXPECT_GE(se, 0.0);
    if (se > 0) ++positive;
    if (!(S > 0 && S < 1 && se > 0)) continue;
    // LOGLOG limits: S^exp(+/- z se / (S log S)).
    const double e = std::exp(z * se / (S * std::log(S)));
    EXPECT_NEAR(std::stod(cells[c_lo]), std::pow(S, 1 / e), 1e-12) << "row " << r;
    EXPECT_NEAR(std::stod(cells[c_hi]), std::pow(S, e), 1e-12) << "row " << r;
  }
  EXPECT_GT(positive, 10);

  // Many worker threads: the same data set, bit for bit.
  ProgramRun many("many", program(32));
  ASSERT_EQ(many.status, 0) << many.log;
  EXPECT_EQ(many.outsurv, run.outsurv);
}

}  // namespace
