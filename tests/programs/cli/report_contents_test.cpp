// The HTML report of a run is named after its program and opens with its
// contents: every step, every BY group and every table and graph, each a
// link to an element of the page. With STRATA=INDIVIDUAL each stratum's
// graph is listed by its stratum.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/common/halvex_run.h"

namespace {

using censurv_test::count;
using censurv_test::HalvexRun;

TEST(ReportContents, NamesThePageAndLinksEveryStepGroupTableAndGraph) {
  const std::string data = "g,lower,upper,arm\na,0,5,x\na,2,,y\na,1,3,x\na,4,8,y\nb,3,,x\nb,1,2,y\nb,0,4,x\nb,5,9,y\n";
  HalvexRun run(
      "proc censurv data=d plots=survival(strata=individual);\n   time (lower, upper);\n   strata arm;\nrun;\n"
      "proc censurv data=d plots=none;\n   by g;\n   time (lower, upper);\nrun;\n",
      {{"d.csv", data}}, {"--html", "report.html"});
  ASSERT_LE(run.status, 1) << run.log;
  const std::string html = run.file("report.html");
  EXPECT_NE(html.find("<title>p.hx - Halvex output</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1 class=\"doc\">p.hx</h1>"), std::string::npos);

  const size_t begin = html.find("<nav class=\"toc\""), end = html.find("</nav>");
  ASSERT_NE(begin, std::string::npos) << "no contents";
  ASSERT_LT(begin, html.find("<section class=\"step\"")) << "the contents open the page";
  const std::string nav = html.substr(begin, end - begin);
  static const std::regex link(R"re(<a href="#([^"]+)">([^<]*)</a>)re");
  std::vector<std::string> texts;
  for (auto it = std::sregex_iterator(nav.begin(), nav.end(), link); it != std::sregex_iterator(); ++it) {
    texts.push_back((*it)[2]);
    EXPECT_EQ(count(html, " id=\"" + std::string((*it)[1]) + "\""), 1u) << (*it)[0];
  }
  auto position = [&](const std::string& text, size_t from = 0) {
    for (size_t i = from; i < texts.size(); ++i)
      if (texts[i] == text) return i;
    return texts.size();
  };
  // Both steps, the second step's BY groups in order, each with its tables;
  // the graphs of the first step by stratum.
  const size_t step1 = position("Step 1: PROC CENSURV (p.hx, line 1)"),
               step2 = position("Step 2: PROC CENSURV (p.hx, line 5)");
  ASSERT_LT(step1, step2) << nav;
  EXPECT_LT(position("Survival Plot: arm = x"), step2) << nav;
  EXPECT_LT(position("Survival Plot: arm = y"), step2) << nav;
  const size_t by_a = position("g=a", step2), by_b = position("g=b", step2);
  ASSERT_LT(by_a, by_b) << nav;
  ASSERT_LT(by_b, texts.size()) << nav;
  EXPECT_LT(position("Nonparametric Survival Estimates", by_a), by_b);
  EXPECT_LT(position("Nonparametric Survival Estimates", by_b), texts.size());
  // Every table and graph of the page is listed.
  EXPECT_EQ(count(nav, "<a href="), count(html, "<section class=\"step\"") + count(html, "<p class=\"by\"") +
                                        count(html, "<section class=\"group\"") + count(html, "<table ") +
                                        count(html, "<figure "));
}

}  // namespace
