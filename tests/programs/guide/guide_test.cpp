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

#include <cmath>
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
    std::string cmd = censurv_test::halvex_binary() + " --work " + dir.string() +
                      " --html " + (dir / "report.html").string() + " " + (dir / "program.hx").string() + " > " +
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

}  // namespace
