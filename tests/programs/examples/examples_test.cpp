// The example programs, run by the real `halvex` binary as a user runs
// them: exit status, the listing's tables, the HTML report, and the
// OUTSURV= data set checked against the published reference NPMLE of the
// cosmesis data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_host.h"
#include "tests/common/halvex_run.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) { return censurv_test::read_file(p.string()); }

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// A copy of examples/ in a fresh folder, so that the run writes its output
// data sets there and not into the source tree.
struct ExampleRun {
  fs::path dir;
  int status = -1;
  std::string listing, log, html;

  explicit ExampleRun(const std::string& program) {
    dir = fs::temp_directory_path() / ("censurv_example_" + std::to_string(::getpid()) + "_" + program);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(fs::path(CENSURV_SOURCE_DIR) / "examples"))
      if (e.path().extension() == ".csv" || e.path().extension() == ".hx")
        fs::copy_file(e.path(), dir / e.path().filename());
    std::string cmd = censurv_test::halvex_binary() + " --html " + (dir / "report.html").string() + " " +
                      (dir / program).string() + " > " + (dir / "listing.txt").string() + " 2> " +
                      (dir / "log.txt").string();
    int rc = std::system(cmd.c_str());
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    listing = read_file(dir / "listing.txt");
    log = read_file(dir / "log.txt");
    html = read_file(dir / "report.html");
  }
  ~ExampleRun() { fs::remove_all(dir); }
};

struct ReferenceRow {
  double left, right, survival;
};

// The reference tables of cosmesis-reference.md: group -> rows with mass.
std::map<std::string, std::vector<ReferenceRow>> reference_tables() {
  std::map<std::string, std::vector<ReferenceRow>> out;
  std::ifstream in(censurv_test::test_data("cosmesis-reference.md"));
  std::string line, group;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      group = line.substr(3, line.find(':') - 3);
      continue;
    }
    if (group.empty() || line.size() < 2 || line[0] != '|' || line.find("---") != std::string::npos ||
        line.find("left") != std::string::npos)
      continue;
    auto cells = split(line, '|');  // "", left, right, probability, cdf, survival, ""
    if (cells.size() < 7) continue;
    out[group].push_back({std::stod(cells[1]), std::stod(cells[2]), std::stod(cells[5])});
  }
  return out;
}

TEST(Examples, CosmesisRunsAndMatchesTheReferenceNpmle) {
  ExampleRun run("cosmesis.hx");
  ASSERT_EQ(run.status, 0) << run.log;
  for (const char* text : {"The CENSURV Procedure", "Nonparametric Survival Estimates", "Quartile Estimates",
                           "Convergence Status", "Censoring Summary", "treatment = Rad", "treatment = RadChem"})
    EXPECT_NE(run.listing.find(text), std::string::npos) << text;
  EXPECT_NE(run.html.find("<svg"), std::string::npos);
  EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;

  // OUTSURV=: every interval with mass in the reference appears with the
  // reference survival at its right end (the estimator's endpoints are
  // shifted by a relative hair, so boundaries are matched when rounded).
  std::string csv = read_file(run.dir / "cosmesis_surv.csv");
  ASSERT_FALSE(csv.empty());
  std::istringstream lines(csv);
  std::string header;
  std::getline(lines, header);
  auto names = split(header, ',');
  auto col = [&](const char* n) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == n) return int(i);
    return -1;
  };
  int c_group = col("treatment"), c_left = col("LeftBoundary"), c_right = col("RightBoundary"),
      c_surv = col("SurvProb");
  ASSERT_GE(c_group, 0);
  ASSERT_GE(c_surv, 0);
  std::map<std::string, std::vector<ReferenceRow>> written;
  for (std::string line; std::getline(lines, line);) {
    auto cells = split(line, ',');
    written[cells[size_t(c_group)]].push_back({std::stod(cells[size_t(c_left)]),
                                               cells[size_t(c_right)].empty() || cells[size_t(c_right)][0] == '.'
                                                   ? HUGE_VAL
                                                   : std::stod(cells[size_t(c_right)]),
                                               std::stod(cells[size_t(c_surv)])});
  }
  auto reference = reference_tables();
  for (const char* group : {"Rad", "RadChem"}) {
    ASSERT_TRUE(reference.count(group)) << group;
    for (const ReferenceRow& ref : reference[group]) {
      bool found = false;
      for (const ReferenceRow& w : written[group]) {
        if (std::lround(w.left) == std::lround(ref.left) && std::lround(w.right) == std::lround(ref.right)) {
          EXPECT_NEAR(w.survival, ref.survival, 1e-6) << group << " (" << ref.left << "," << ref.right << "]";
          found = true;
        }
      }
      EXPECT_TRUE(found) << group << " (" << ref.left << "," << ref.right << "] not written";
    }
  }
}

// The fenced blocks of a Markdown text with the given info string, in order.
std::vector<std::string> fenced_blocks(const std::string& text, const std::string& info) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line, block;
  bool inside = false, wanted = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (!inside) {
        inside = true;
        wanted = line.substr(3) == info;
        block.clear();
      } else {
        inside = false;
        if (wanted) out.push_back(block);
      }
      continue;
    }
    if (inside) block += line + "\n";
  }
  return out;
}

// README.md shows the step of examples/cosmesis.hx and part of its listing:
// the step must be the example's, word for word, and every line of the
// shown listing must be a line the example prints (the fixed SEED= makes
// the test's numbers the same on every run).
TEST(Examples, ReadmeShowsTheCosmesisExampleAndItsListing) {
  const std::string readme = read_file(fs::path(CENSURV_SOURCE_DIR) / "README.md");
  const std::vector<std::string> programs = fenced_blocks(readme, "hx");
  ASSERT_FALSE(programs.empty()) << "README.md shows no program";
  const std::string example = read_file(fs::path(CENSURV_SOURCE_DIR) / "examples" / "cosmesis.hx");
  EXPECT_NE(example.find(programs[0]), std::string::npos)
      << "the README's program is not the step of examples/cosmesis.hx:\n"
      << programs[0];

  std::string shown;
  for (const std::string& b : fenced_blocks(readme, ""))
    if (b.find("Test of Equality over Group") != std::string::npos) shown = b;
  ASSERT_FALSE(shown.empty()) << "README.md shows no test table";
  EXPECT_NE(shown.find("FINKELSTEIN"), std::string::npos);

  ExampleRun run("cosmesis.hx");
  ASSERT_EQ(run.status, 0) << run.log;
  std::vector<std::string> printed;
  std::istringstream listing(run.listing);
  for (std::string l; std::getline(listing, l);) printed.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
  std::istringstream lines(shown);
  for (std::string l; std::getline(lines, l);) {
    l = l.substr(0, l.find_last_not_of(' ') + 1);
    if (l.empty()) continue;
    EXPECT_NE(std::find(printed.begin(), printed.end(), l), printed.end())
        << "README line not printed by the example: \"" << l << "\"";
  }
  // The example's data set is the published one the guide and tests use.
  EXPECT_EQ(read_file(fs::path(CENSURV_SOURCE_DIR) / "examples" / "cosmesis.csv"),
            read_file(censurv_test::test_data("cosmesis.csv")));
}

TEST(Examples, ByGroupsWithFrequenciesRunOncePerGroup) {
  ExampleRun run("diabetes_by_group.hx");
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_NE(run.listing.find("group=female"), std::string::npos);
  EXPECT_NE(run.listing.find("group=male"), std::string::npos);
  EXPECT_NE(run.listing.find("Frequency Variable"), std::string::npos);
  EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
}

TEST(Examples, BadProgramsFailCleanly) {
  // A missing data set: one error line, status 2, no output data set.
  fs::path dir = fs::temp_directory_path() / ("censurv_bad_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "p.hx") << "proc censurv data=nosuchdata outsurv=o; time (l, r); run;\n";
  std::string cmd =
      censurv_test::halvex_binary() + " " + (dir / "p.hx").string() + " > /dev/null 2> " + (dir / "log.txt").string();
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  std::string log = read_file(dir / "log.txt");
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(dir / "o.csv"));
  fs::remove_all(dir);
}

}  // namespace
