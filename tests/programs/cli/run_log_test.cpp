// What a run tells about itself: the log echoes the program and marks each
// step, names BY groups and every file written; the report has a section
// per step with a failed step's ERROR lines and the BY line on every table;
// the listing shows each heading once and says where graphs were drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/halvex_run.h"

namespace {

namespace fs = std::filesystem;
using censurv_test::count;
using censurv_test::HalvexRun;

const char* kData = "g,lower,upper,arm\na,0,5,x\na,2,,y\na,1,3,x\na,4,8,y\nb,3,,x\nb,1,2,y\nb,0,4,x\nb,5,9,y\n";

// Two steps: the first by BY group with an output data set, the second with
// a mistake; %let values, an option nothing reads.
const char* kProgram =
    "%let method = icm;\n"
    "options threads frobnicate=2;\n"
    "proc censurv data=d method=&method outsurv=o plots=survival;\n"
    "   by g;\n"
    "   time (lower, upper);\n"
    "run;\n"
    "/* the second step has a mistake */\n"
    "proc censurv data=d methd=em;\n"
    "   time (lower, upper);\n"
    "run;\n";

TEST(RunLog, TellsTheRunInOrder) {
  HalvexRun run(kProgram, {{"d.csv", kData}}, {"--html", "report.html"});
  EXPECT_EQ(run.status, 2);
  const std::vector<std::string> in_order = {
      "1     %let method = icm;",
      "2     options threads frobnicate=2;",
      "WARNING: p.hx, line 2: FROBNICATE is not an option that anything reads; known options: CPUCOUNT=",
      "3     proc censurv data=d method=&method outsurv=o plots=survival;",
      "6     run;",
      "NOTE: Step 1: PROC CENSURV (p.hx, line 3) begins.",
      "NOTE: BY group: g=a",
      "NOTE: BY group: g=b",
      "NOTE: The data set WORK.O has ",
      "; it was written to ./o.csv.",
      "NOTE: The CENSURV procedure step ended with return code 0.",
      "7     /* the second step has a mistake */",
      "NOTE: Step 2: PROC CENSURV (p.hx, line 8) begins.",
      "ERROR: p.hx, line 8, column 21: METHD is not an option of the PROC CENSURV statement (did you mean",
      "NOTE: The HTML report was written to report.html.",
  };
  size_t at = 0;
  for (const std::string& piece : in_order) {
    const size_t found = run.log.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << run.log;
    at = found + piece.size();
  }
  // The %let value reached the step.
  EXPECT_NE(run.listing.find("Estimation Method                          ICM"), std::string::npos) << run.listing;
}

TEST(RunLog, ReportHasASectionPerStepWithItsErrors) {
  HalvexRun run(kProgram, {{"d.csv", kData}}, {"--html", "report.html"});
  const std::string html = run.file("report.html");
  ASSERT_EQ(count(html, "<section class=\"step\""), 2u) << html;
  const size_t second = html.rfind("<section class=\"step\"");
  const std::string first_step = html.substr(0, second), second_step = html.substr(second);
  EXPECT_NE(first_step.find("Step 1: PROC CENSURV (p.hx, line 3)"), std::string::npos);
  EXPECT_NE(first_step.find("The CENSURV Procedure"), std::string::npos);
  EXPECT_EQ(first_step.find("class=\"errors\""), std::string::npos);
  EXPECT_NE(second_step.find("Step 2: PROC CENSURV (p.hx, line 8)"), std::string::npos);
  EXPECT_NE(second_step.find("class=\"errors\""), std::string::npos);
  EXPECT_NE(second_step.find("ERROR: p.hx, line 8, column 21: METHD is not an option"), std::string::npos);
  // Every table and graph of a BY group carries the group's line.
  const size_t captions = count(first_step, "<caption>") + count(first_step, "<figcaption>");
  EXPECT_GT(captions, 4u);
  EXPECT_EQ(count(first_step, "<span class=\"by\">g=a</span>") + count(first_step, "<span class=\"by\">g=b</span>"),
            captions);
}

TEST(RunLog, HeadingsShowOncePerGroup) {
  HalvexRun run("proc censurv data=d;\n time (lower, upper);\n strata g;\n test arm;\nrun;\n", {{"d.csv", kData}});
  ASSERT_EQ(run.status, 0) << run.log;
  // Two test groups in each stratum: the stratum's heading comes once above
  // both its groups, the group's heading once in each stratum.
  EXPECT_EQ(count(run.listing, "\nStratum 1: g = a\n"), 1u) << run.listing;
  EXPECT_EQ(count(run.listing, "\nStratum 2: g = b\n"), 1u) << run.listing;
  EXPECT_EQ(count(run.listing, "\nGroup 1: arm = x\n"), 2u) << run.listing;
}

TEST(RunLog, ListingSaysWhereGraphsWereDrawn) {
  const char* program = "proc censurv data=d plots=survival;\n time (lower, upper);\nrun;\n";
  struct Case {
    std::vector<std::string> args;
    const char* line;  // the graph's listing line ends so
  };
  const Case cases[] = {
      {{}, " interval boxes.\n"},
      {{"--html", "r.html"}, " (drawn in the HTML report).\n"},
      {{"--svg", "pictures"}, " (drawn in pictures/1-SurvivalPlot.svg).\n"},
      {{"--html", "r.html", "--svg", "pictures"}, " (drawn in the HTML report and in pictures/1-SurvivalPlot.svg).\n"},
  };
  for (const Case& c : cases) {
    HalvexRun run(program, {{"d.csv", kData}}, c.args);
    ASSERT_EQ(run.status, 0) << run.log;
    const size_t graph = run.listing.find(" Graph SurvivalPlot:");
    ASSERT_NE(graph, std::string::npos) << run.listing;
    const std::string line = run.listing.substr(graph, run.listing.find('\n', graph) + 1 - graph);
    EXPECT_EQ(line.find("HTML report") == std::string::npos, c.args.empty() || c.args[0] != "--html") << line;
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
    const bool svg = c.args.size() >= 2 && c.args[c.args.size() - 2] == "--svg";
    const std::string file = run.file("pictures/1-SurvivalPlot.svg");
    EXPECT_EQ(!file.empty(), svg);
    if (svg) {
      EXPECT_EQ(file.rfind("<?xml", 0), 0u);
      EXPECT_NE(file.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
      EXPECT_NE(run.log.find("NOTE: The graph SurvivalPlot was written to pictures/1-SurvivalPlot.svg."),
                std::string::npos);
    }
  }
}

}  // namespace
