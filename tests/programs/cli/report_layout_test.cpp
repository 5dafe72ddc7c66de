// The HTML report in a headless browser at 800 and 1200 px: it paints, and
// no word of a table (caption, heading or cell) is split over two lines.
// Skipped without a browser (scripts/install-deps.sh --with-browser).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/halvex_run.h"
#include "tests/common/headless_browser.h"

namespace {

namespace fs = std::filesystem;
using censurv_test::browser;
using censurv_test::HalvexRun;
using censurv_test::run_browser;

// Appended to the report: lists every word of a table that the layout put
// on more than one line, found from the rectangles of the word's range.
const char* kSplitCheck = R"(<script>
(function () {
  var split = [];
  document.querySelectorAll('th, td, caption').forEach(function (cell) {
    var walk = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (var node = walk.nextNode(); node; node = walk.nextNode()) {
      var re = /\S+/g, m;
      while ((m = re.exec(node.data)) !== null) {
        var r = document.createRange();
        r.setStart(node, m.index);
        r.setEnd(node, m.index + m[0].length);
        var tops = [];
        Array.prototype.forEach.call(r.getClientRects(), function (b) {
          if (b.width > 0 && tops.every(function (t) { return Math.abs(t - b.top) > 2; })) tops.push(b.top);
        });
        if (tops.length > 1) split.push(m[0]);
      }
    }
  });
  var out = document.createElement('pre');
  out.id = 'split-words';
  out.textContent = 'SPLIT[' + split.join('|') + ']';
  document.body.appendChild(out);
})();
</script>)";

TEST(ReportLayout, NoTableWordIsSplitAt800Or1200Pixels) {
  const char* chromium = browser();
  if (chromium == nullptr) GTEST_SKIP() << "no headless browser installed (/usr/bin/chromium)";
  // Long labels in narrow columns: strata and test values, all the tables
  // of a test with pairwise differences.
  std::string data = "lower,upper,treatment,hospital\n";
  const char* rows[] = {"0,5", "2,", "1,3", "4,8", "6,", "3,9", "0,2", "5,7", "2,6", "1,", "7,12", "3,4"};
  for (int i = 0; i < 48; ++i)
    data += std::string(rows[i % 12]) +
            (i % 3 == 0   ? ",radiotherapy"
             : i % 3 == 1 ? ",chemotherapy"
                          : ",combination") +
            (i % 2 ? ",Northwestern" : ",Southeastern") + "\n";
  HalvexRun run(
      "proc censurv data=d;\n time (lower, upper);\n strata hospital;\n"
      " test treatment / diff=all;\nrun;\n",
      {{"d.csv", data}}, {"--html", "report.html"});
  ASSERT_LE(run.status, 1) << run.log;
  std::string html = run.file("report.html");
  ASSERT_FALSE(html.empty());
  const size_t end = html.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  html.insert(end, kSplitCheck);
  std::ofstream(run.path("checked.html")) << html;

  for (int width : {800, 1200}) {
    SCOPED_TRACE(width);
    const fs::path profile = fs::path(run.dir) / ("profile" + std::to_string(width));
    const std::string dom = run_browser(chromium, profile, width, "--dump-dom file://" + run.path("checked.html"));
    const size_t at = dom.find("<pre id=\"split-words\">SPLIT[");
    ASSERT_NE(at, std::string::npos) << "the check did not run";
    EXPECT_EQ(dom.substr(at, dom.find(']', at) - at + 1), "<pre id=\"split-words\">SPLIT[]");
    const std::string png = run.path("shot" + std::to_string(width) + ".png");
    run_browser(chromium, profile, width, "--screenshot=" + png + " file://" + run.path("report.html"));
    ASSERT_TRUE(fs::exists(png)) << "no screenshot written";
    EXPECT_GT(fs::file_size(png), 5000u);
  }
}

}  // namespace
