// Keeps docs/USER-GUIDE.md and README.md true: every program in them (the
// ```hx blocks) is run by the real `halvex` binary on the published data
// sets, and must end with exit status 0, no ERROR line, the tables its
// <!-- expect: ... --> note names in the listing and the files its
// <!-- writes: ... --> note names. The guide's table of the diabetes NPMLE under the two interval
// conventions (numbers from a plain EM written for it) is checked against
// the procedure, and so is its recipe for R's (L, R] convention.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/csv_columns.h"
#include "tests/common/test_host.h"
#include "tests/common/halvex_run.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) { return censurv_test::read_file(p.string()); }

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) out.push_back(cur), cur.clear();
    else cur += c;
  }
  out.push_back(cur);
  return out;
}

struct GuideProgram {
  int line = 0;  // line of the opening fence in the guide
  std::string text;
  std::vector<std::string> expect, writes, log;
};

// The ```hx blocks of the guide with the notes that follow each.
std::vector<GuideProgram> guide_programs(const std::string& guide) {
  std::vector<GuideProgram> out;
  std::istringstream in(guide);
  std::string line;
  int n = 0;
  GuideProgram* open = nullptr;
  bool in_block = false;
  while (std::getline(in, line)) {
    ++n;
    if (in_block) {
      if (trim(line) == "```") {
        in_block = false;
        continue;
      }
      open->text += line + "\n";
      continue;
    }
    if (trim(line) == "```hx") {
      out.push_back({});
      open = &out.back();
      open->line = n;
      in_block = true;
      continue;
    }
    // Notes directly after a block: <!-- expect: a | b --> <!-- writes: f -->
    // <!-- log: line | line -->
    std::string t = trim(line);
    if (open != nullptr && t.rfind("<!--", 0) == 0) {
      // The note's kind is its first word.
      const std::string note = trim(t.substr(4));
      for (const char* kind : {"expect:", "writes:", "log:"}) {
        if (note.rfind(kind, 0) != 0) continue;
        std::string body = note.substr(std::strlen(kind));
        body = body.substr(0, body.rfind("-->"));
        std::vector<std::string>& into = std::string(kind) == "expect:"   ? open->expect
                                         : std::string(kind) == "writes:" ? open->writes
                                                                          : open->log;
        for (const std::string& item : split(body, '|'))
          if (!trim(item).empty()) into.push_back(trim(item));
      }
      continue;
    }
    if (!t.empty()) open = nullptr;
  }
  EXPECT_FALSE(in_block) << "the guide ends inside a program block";
  return out;
}

// A fresh WORK folder holding the published data sets and the example data.
struct Workspace {
  fs::path dir;
  explicit Workspace(const std::string& tag) {
    dir = fs::temp_directory_path() / ("censurv_guide_" + std::to_string(::getpid()) + "_" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* folder : {"tests/data", "examples"})
      for (const auto& e : fs::directory_iterator(fs::path(CENSURV_SOURCE_DIR) / folder))
        if (e.path().extension() == ".csv")
          fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::skip_existing);
  }
  ~Workspace() { fs::remove_all(dir); }

  struct Run {
    int status = -1;
    std::string listing, log;
  };
  Run run(const std::string& program) const {
    std::ofstream(dir / "program.hx") << program;
    std::string cmd = censurv_test::halvex_binary() + " --work " + dir.string() + " --html " +
                      (dir / "report.html").string() + " " + (dir / "program.hx").string() + " > " +
                      (dir / "listing.txt").string() + " 2> " + (dir / "log.txt").string();
    int rc = std::system(cmd.c_str());
    Run r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.listing = read_file(dir / "listing.txt");
    r.log = read_file(dir / "log.txt");
    return r;
  }
};

const std::string& guide_text() {
  static const std::string text = read_file(fs::path(CENSURV_SOURCE_DIR) / "docs" / "USER-GUIDE.md");
  return text;
}

void run_and_check(const GuideProgram& p, const std::string& doc, size_t index) {
  SCOPED_TRACE("program at line " + std::to_string(p.line) + " of " + doc);
  EXPECT_FALSE(p.expect.empty()) << "a program without an <!-- expect: ... --> note";
  Workspace ws("p" + std::to_string(index));
  Workspace::Run r = ws.run(p.text);
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
  for (const std::string& text : p.expect)
    EXPECT_NE(r.listing.find(text), std::string::npos) << "not in the listing: " << text;
  for (const std::string& text : p.log)
    EXPECT_NE(r.log.find(text + "\n"), std::string::npos) << "not a line of the log: " << text << "\n" << r.log;
  for (const std::string& file : p.writes) {
    EXPECT_TRUE(fs::exists(ws.dir / file)) << file;
    EXPECT_GT(fs::exists(ws.dir / file) ? fs::file_size(ws.dir / file) : 0, 0u) << file;
  }
}

TEST(UserGuide, EveryProgramRunsAndShowsWhatTheTextSays) {
  for (const char* doc : {"docs/USER-GUIDE.md", "README.md"}) {
    std::string text = read_file(fs::path(CENSURV_SOURCE_DIR) / doc);
    ASSERT_FALSE(text.empty()) << doc;
    std::vector<GuideProgram> programs = guide_programs(text);
    ASSERT_FALSE(programs.empty()) << doc;
    for (size_t i = 0; i < programs.size(); ++i) run_and_check(programs[i], doc, i);
  }
}

// A row of the guide's convention table, "| <sex>: <what> | open values |
// (L, R] values |": the leading number of each comma-separated value, per
// column ("open", "closed").
std::map<std::string, std::vector<double>> guide_table_row(const std::string& sex, const std::string& what) {
  std::map<std::string, std::vector<double>> out;
  std::istringstream in(guide_text());
  std::string line;
  const std::string head = "| " + sex + ": " + what + " |";
  while (std::getline(in, line)) {
    if (line.rfind(head, 0) != 0) continue;
    std::vector<std::string> cells = split(line, '|');  // "", head, open, closed, ""
    if (cells.size() < 4) break;
    for (const char* which : {"open", "closed"})
      for (const std::string& v : split(cells[std::string(which) == "open" ? 2 : 3], ','))
        if (std::isdigit(static_cast<unsigned char>(trim(v)[0]))) out[which].push_back(std::stod(trim(v)));
  }
  return out;
}

// S(t) after the mass at t, from the OUTSURV= rows of one group: the survival
// of the last Turnbull interval that ends at or before t.
double survival_at(const std::map<std::string, std::vector<std::string>>& cols, const std::string& sex, double t) {
  double s = 1.0;
  const auto& g = cols.at("group");
  for (size_t r = 0; r < g.size(); ++r) {
    if (g[r] != sex) continue;
    const std::string& right = cols.at("RightBoundary")[r];
    if (right.empty() || !(std::isdigit(static_cast<unsigned char>(right[0])))) continue;
    if (std::stod(right) <= t + 1e-6) s = std::stod(cols.at("SurvProb")[r]);
  }
  return s;
}

TEST(UserGuide, DiabetesConventionTableAndRecipeHold) {
  const double kTimes[] = {10, 15, 20};
  const char* kProgram =
      "proc censurv data=%s outsurv=est impute(seed=1) notable nosummary plots=none;\n"
      "   time (lower, upper);\n   strata group;\nrun;\n";
  Workspace ws("diabetes");
  // The recipe for R's (L, R]: 0.5 added to both ends of every censored row
  // (not to exact rows, a lower end of 0 or a missing upper end).
  {
    std::ifstream in(ws.dir / "diabetes.csv");
    std::ofstream out(ws.dir / "diabetes_half.csv");
    std::string line;
    std::getline(in, line);
    out << line << "\n";
    while (std::getline(in, line)) {
      std::vector<std::string> c = split(trim(line), ',');
      ASSERT_EQ(c.size(), 3u) << line;
      if (c[0] != c[1]) {
        if (!c[0].empty() && std::stod(c[0]) > 0) c[0] = std::to_string(std::stod(c[0]) + 0.5);
        if (!c[1].empty()) c[1] = std::to_string(std::stod(c[1]) + 0.5);
      }
      out << c[0] << "," << c[1] << "," << c[2] << "\n";
    }
  }
  for (const char* sex : {"female", "male"}) {
    SCOPED_TRACE(sex);
    std::map<std::string, std::vector<double>> guide = guide_table_row(sex, "S(10), S(15), S(20)");
    ASSERT_EQ(guide["open"].size(), 3u);
    ASSERT_EQ(guide["closed"].size(), 3u);
    // The number of Turnbull intervals (the log-likelihood after it is not output).
    std::map<std::string, std::vector<double>> counts = guide_table_row(sex, "Turnbull intervals, log-likelihood");
    ASSERT_EQ(counts["open"].size(), 1u);
    ASSERT_EQ(counts["closed"].size(), 1u);
    for (const char* data : {"diabetes", "diabetes_half"}) {
      SCOPED_TRACE(data);
      char program[512];
      std::snprintf(program, sizeof program, kProgram, data);
      Workspace::Run r = ws.run(program);
      ASSERT_EQ(r.status, 0) << r.log;
      auto cols = censurv_test::read_csv_columns((ws.dir / "est.csv").string());
      ASSERT_TRUE(cols.count("group") && cols.count("SurvProb") && cols.count("RightBoundary"));
      const char* column = std::string(data) == "diabetes" ? "open" : "closed";
      const std::vector<double>& want = guide[column];
      size_t intervals = 0;
      for (const std::string& g : cols.at("group")) intervals += g == sex;
      EXPECT_EQ(double(intervals), counts[column][0]);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(survival_at(cols, sex, kTimes[k]), want[size_t(k)], 0.00005) << "S(" << kTimes[k] << ")";
    }
  }
}

// The Turnbull intervals of one treatment of cosmesis.csv, found here from
// the data alone: every censored interval is open, so at a tied value a
// right end (R - 0) comes before a left end (L + 0); a Turnbull interval is
// a left end directly followed by a right end. Ends as (left, right) pairs,
// infinity for an open upper end.
std::vector<std::pair<double, double>> cosmesis_turnbull_intervals(const std::string& treatment) {
  struct End {
    double at;
    int right;  // 0: a right end, 1: a left end (sorts after a right end at the same value)
  };
  std::vector<End> ends;
  std::ifstream in(fs::path(CENSURV_SOURCE_DIR) / "tests" / "data" / "cosmesis.csv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> c = split(trim(line), ',');
    if (c.size() != 3 || c[2] != treatment) continue;
    ends.push_back({c[0].empty() ? 0.0 : std::stod(c[0]), 1});
    ends.push_back({c[1].empty() ? HUGE_VAL : std::stod(c[1]), 0});
  }
  std::sort(ends.begin(), ends.end(),
            [](const End& a, const End& b) { return a.at != b.at ? a.at < b.at : a.right < b.right; });
  std::vector<std::pair<double, double>> out;
  for (size_t k = 0; k + 1 < ends.size(); ++k)
    if (ends[k].right == 1 && ends[k + 1].right == 0) out.push_back({ends[k].at, ends[k + 1].at});
  return out;
}

// The survival at the right end of each interval with mass, from the
// published reference NPMLE (tests/data/cosmesis-reference.md).
std::map<std::pair<long, long>, double> cosmesis_reference_mass(const std::string& treatment) {
  std::map<std::pair<long, long>, double> out;
  std::ifstream in(fs::path(CENSURV_SOURCE_DIR) / "tests" / "data" / "cosmesis-reference.md");
  std::string line, group;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) group = line.substr(3, line.find(':') - 3);
    if (group != treatment || line.rfind("| ", 0) != 0 || !std::isdigit(static_cast<unsigned char>(line[2]))) continue;
    std::vector<std::string> c = split(line, '|');  // "", left, right, probability, cdf, survival, ""
    if (c.size() >= 6) out[{std::lround(std::stod(c[1])), std::lround(std::stod(c[2]))}] = std::stod(c[5]);
  }
  return out;
}

// Section 9: OUTSURV= has a row for every Turnbull interval, those without
// mass included (they repeat the survival of the row before); the counts
// the guide gives for Rad are the data's.
TEST(UserGuide, OutsurvHasARowForEveryTurnbullInterval) {
  Workspace ws("outsurv");
  Workspace::Run r = ws.run(
      "proc censurv data=cosmesis outsurv=est impute(seed=1) notable nosummary plots=none;\n"
      "   time (lower, upper);\n   strata treatment;\nrun;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  auto cols = censurv_test::read_csv_columns((ws.dir / "est.csv").string());
  ASSERT_TRUE(cols.count("treatment") && cols.count("LeftBoundary") && cols.count("SurvProb"));
  for (const char* treatment : {"Rad", "RadChem"}) {
    SCOPED_TRACE(treatment);
    const auto intervals = cosmesis_turnbull_intervals(treatment);
    const auto mass = cosmesis_reference_mass(treatment);
    std::vector<size_t> rows;
    for (size_t k = 0; k < cols["treatment"].size(); ++k)
      if (cols["treatment"][k] == treatment) rows.push_back(k);
    ASSERT_EQ(rows.size(), intervals.size());
    double before = 1.0;
    size_t with_mass = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string& right = cols["RightBoundary"][rows[i]];
      const double l = std::stod(cols["LeftBoundary"][rows[i]]);
      const double r_end = right.empty() ? HUGE_VAL : std::stod(right);
      EXPECT_EQ(std::lround(l), std::lround(intervals[i].first)) << "row " << i;
      if (std::isfinite(intervals[i].second)) {
        EXPECT_EQ(std::lround(r_end), std::lround(intervals[i].second)) << "row " << i;
      }
      const double s = std::stod(cols["SurvProb"][rows[i]]);
      auto m = mass.find({std::lround(l), std::lround(r_end)});
      if (m == mass.end()) {
        EXPECT_NEAR(s, before, 1e-6) << "an interval without mass, row " << i;
      } else {
        EXPECT_NEAR(s, m->second, 1e-6) << "row " << i;
        ++with_mass;
      }
      before = s;
    }
    EXPECT_EQ(with_mass, mass.size());
    if (std::string(treatment) == "Rad") {
      // The text's example: "cosmesis, Rad: 14 rows, 8 of them with mass".
      const std::string says = "(cosmesis, Rad: " + std::to_string(rows.size()) + " rows, " +
                               std::to_string(with_mass) + " of them with mass;";
      EXPECT_NE(guide_text().find(says), std::string::npos) << says;
    }
  }
}

// Section 12: beside the quartile table, R's survfit(type = "interval2")
// quantiles (numbers from R's survival package, in the guide's table) are
// the midpoints of the Turnbull intervals whose right ends this system
// reports, and those intervals carry mass in the reference NPMLE.
TEST(UserGuide, QuartilesAreTheRightEndsOfTheIntervalsOfRsQuantiles) {
  struct Row {
    std::string treatment;
    int percent;
    double here, r, left, right;
  };
  std::vector<Row> table;
  std::istringstream in(guide_text());
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("| treatment | percent | Point Estimate here | R's quantile |", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("|", 0) != 0) break;
    std::vector<std::string> c = split(line, '|');  // "", treatment, percent, here, R, "(a, b)", ""
    if (c.size() < 6 || trim(c[1]).rfind("---", 0) == 0) continue;
    std::string iv = trim(c[5]);
    double a = 0, b = 0;
    ASSERT_EQ(std::sscanf(iv.c_str(), "(%lf, %lf)", &a, &b), 2) << line;
    table.push_back({trim(c[1]), std::stoi(trim(c[2])), std::stod(trim(c[3])), std::stod(trim(c[4])), a, b});
  }
  ASSERT_EQ(table.size(), 6u) << "the guide's quartile table";

  Workspace ws("quartiles");
  Workspace::Run r = ws.run(
      "proc censurv data=cosmesis impute(seed=1985) nosummary plots=none;\n"
      "   time (lower, upper);\n   test treatment;\nrun;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  // The listing's quartile rows: " Rad  25  25 LOGLOG ..."
  std::map<std::pair<std::string, int>, double> listed;
  std::istringstream lst(r.listing);
  while (std::getline(lst, line)) {
    std::istringstream w(line);
    std::string t, transform;
    int percent = 0;
    double estimate = 0;
    if ((w >> t >> percent >> estimate >> transform) && transform == "LOGLOG") listed[{t, percent}] = estimate;
  }
  for (const Row& row : table) {
    SCOPED_TRACE(row.treatment + " " + std::to_string(row.percent));
    ASSERT_TRUE(listed.count({row.treatment, row.percent}));
    const double printed = listed[{row.treatment, row.percent}];
    EXPECT_EQ(printed, row.here);
    EXPECT_EQ(row.here, row.right);
    EXPECT_DOUBLE_EQ(row.r, (row.left + row.right) / 2);
    EXPECT_TRUE(cosmesis_reference_mass(row.treatment).count({std::lround(row.left), std::lround(row.right)}));
  }
}

// Section 5.2: the guide's table of the Bootstrap Standard Error beside a
// plain bootstrap of the curve (R's survival package, 1,000 resamples,
// numbers in the guide): the table shows what the guide's program writes,
// the two agree to the Monte Carlo error at some months, and the Bootstrap
// Standard Error is clearly the larger at others, never clearly the smaller.
TEST(UserGuide, BootstrapErrorsBesideAPlainBootstrapInR) {
  struct Row {
    long month;
    double here, plain, imputation;
  };
  std::vector<Row> table;
  std::istringstream in(guide_text());
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("| Rad, month (right end) | BTStderr here | plain bootstrap in R | IMStderr |", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("|", 0) != 0) break;
    std::vector<std::string> c = split(line, '|');
    if (c.size() < 5 || trim(c[1]).rfind("---", 0) == 0) continue;
    table.push_back({std::stol(trim(c[1])), std::stod(trim(c[2])), std::stod(trim(c[3])), std::stod(trim(c[4]))});
  }
  ASSERT_GE(table.size(), 5u) << "the guide's bootstrap table";

  const GuideProgram* program = nullptr;
  std::vector<GuideProgram> programs = guide_programs(guide_text());
  for (const GuideProgram& p : programs)
    if (p.text.find("outsurv=cosmesis_bt") != std::string::npos) program = &p;
  ASSERT_NE(program, nullptr) << "the guide's bootstrap program";
  Workspace ws("bootstrap");
  Workspace::Run r = ws.run(program->text);
  ASSERT_EQ(r.status, 0) << r.log;
  auto cols = censurv_test::read_csv_columns((ws.dir / "cosmesis_bt.csv").string());
  ASSERT_TRUE(cols.count("BTStderr") && cols.count("IMStderr") && cols.count("RightBoundary"));
  std::map<long, std::pair<double, double>> written;  // month -> (BTStderr, IMStderr)
  for (size_t k = 0; k < cols["treatment"].size(); ++k)
    if (cols["treatment"][k] == "Rad" && !cols["RightBoundary"][k].empty())
      written[std::lround(std::stod(cols["RightBoundary"][k]))] = {std::stod(cols["BTStderr"][k]),
                                                                   std::stod(cols["IMStderr"][k])};
  // About 2 standard errors of the difference of two 1,000-resample
  // standard deviations of S near 0.75 (0.075 sqrt(2 / 2000) = 0.0024).
  constexpr double kMonteCarlo = 0.005;
  int agree = 0, larger = 0;
  for (const Row& row : table) {
    SCOPED_TRACE("month " + std::to_string(row.month));
    ASSERT_TRUE(written.count(row.month));
    EXPECT_NEAR(written[row.month].first, row.here, 0.00005);
    EXPECT_NEAR(written[row.month].second, row.imputation, 0.00005);
    const double d = written[row.month].first - row.plain;
    EXPECT_GT(d, -kMonteCarlo) << "the bootstrap error is below R's plain bootstrap";
    agree += std::fabs(d) <= kMonteCarlo;
    larger += d > kMonteCarlo + 0.0015;
  }
  EXPECT_GE(agree, 1);
  EXPECT_GE(larger, 1);
}

// Section 2 shows part of the listing of its program (fixed SEED=, so the
// standard errors are those printed): every line it shows, but for the
// "..." lines, is a line of that program's listing.
TEST(UserGuide, FirstAnalysisShowsItsOwnListing) {
  const std::string& text = guide_text();
  std::vector<GuideProgram> programs = guide_programs(text);
  ASSERT_FALSE(programs.empty());
  const GuideProgram& first = programs[0];
  ASSERT_NE(first.text.find("outsurv=cosmesis_surv"), std::string::npos) << first.text;
  // The first plain fenced block after the program that shows the estimates.
  std::istringstream in(text);
  std::string line, shown;
  int n = 0;
  bool past_program = false, inside = false, found = false;
  while (!found && std::getline(in, line)) {
    if (++n <= first.line) continue;
    if (!past_program) {
      past_program = trim(line) == "```";  // the program's own closing fence
      continue;
    }
    if (!inside && trim(line) == "```") {
      inside = true;
      shown.clear();
    } else if (inside && trim(line) == "```") {
      inside = false;
      found = shown.find("Nonparametric Survival Estimates") != std::string::npos;
    } else if (inside) {
      shown += line + "\n";
    }
  }
  ASSERT_TRUE(found) << "no listing shown after the program at line " << first.line;
  Workspace ws("first");
  Workspace::Run r = ws.run(first.text);
  ASSERT_EQ(r.status, 0) << r.log;
  std::vector<std::string> printed;
  std::istringstream lst(r.listing);
  while (std::getline(lst, line)) printed.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  std::istringstream lines(shown);
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find_last_not_of(' ') + 1);
    if (line.empty() || trim(line) == "...") continue;
    EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << "not printed: \"" << line << "\"";
  }
}

}  // namespace
