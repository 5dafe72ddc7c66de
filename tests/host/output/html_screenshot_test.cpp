// Opens a rendered HTML report in a headless browser and takes a
// screenshot: the report must load and paint; the links of its contents
// lead to their elements, and the hazard and bandwidth graphs' insets and
// legends lie off every curve and marker as the browser lays them out. Skipped without a browser
// (scripts/install-deps.sh --with-browser).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/core/log.h"
#include "host/output/output_system.h"
#include "hostif/output_objects.h"
#include "output_test_host.h"
#include "support/host/host_access_output.h"
#include "tests/common/headless_browser.h"
#include "tests/common/test_folder.h"
#include "tests/host/output/hazard_graph_fixture.h"

namespace {

namespace fs = std::filesystem;

using censurv_test::browser;
using censurv_test::run_browser;

TEST(HtmlScreenshot, ReportLoadsInHeadlessBrowser) {
  const char* chromium = browser();
  if (chromium == nullptr) GTEST_SKIP() << "no headless browser installed (/usr/bin/chromium)";
  OutputTestHost host;
  halvex::log_set_stderr(false);
  fs::path dir = fs::temp_directory_path() / ("output_shot_" + std::to_string(::getpid()));
  fs::create_directories(dir / "profile");
  std::string html = (dir / "report.html").string(), png = (dir / "shot.png").string();
  std::ostringstream listing;
  halvex::output_system_begin(listing, html.c_str());
  halvex::output_set_title("The CENSURV Procedure");

  void* root = nullptr;
  ASSERT_EQ(host_output_root(&root, 0), 0);
  ObjectProperty mp[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "manager", 7),
                         prop_out_object(), prop_int(PROP_MESSAGE_SET, 326)};
  ASSERT_EQ(object_send(root, nullptr, MSG_CREATE_OBJECT, 4, mp), 0);
  void* manager = prop_get_pointer(mp[2]);
  ObjectProperty dp[] = {prop_text(PROP_CLASS_DOMAIN, "qtx", 3), prop_text(PROP_CLASS_NAME, "data", 4),
                         prop_out_object(), prop_string(PROP_NAME, host_text("Curve", 5))};
  ASSERT_EQ(object_send(manager, nullptr, MSG_CREATE_OBJECT, 4, dp), 0);
  void* data = prop_get_pointer(dp[2]);
  double t = 0, s = 0;
  ObjectProperty c1[] = {prop_int(PROP_DATA_TYPE, 5), prop_string(PROP_NAME, host_text("Time", 4)), prop_cell(&t)};
  ObjectProperty c2[] = {prop_int(PROP_DATA_TYPE, 5), prop_string(PROP_NAME, host_text("Survival", 8)), prop_cell(&s)};
  ASSERT_EQ(object_send(data, nullptr, MSG_DECLARE_COLUMN, 3, c1), 0);
  ASSERT_EQ(object_send(data, nullptr, MSG_DECLARE_COLUMN, 3, c2), 0);
  ASSERT_EQ(object_send(data, nullptr, MSG_END_COLUMNS, 0, nullptr), 0);
  void* word = nullptr;
  ObjectProperty bp[] = {prop_out_object(0), prop_in_object(data),
                         prop_string(PROP_TEMPLATE, host_text("Anls.CENSURV.Phantom", -1)), prop_flag(2640, 1),
                         prop_pointer(784, OBJ_TYPE_HANDLE_OUT, &word)};
  ASSERT_EQ(object_send(manager, nullptr, MSG_BIND_TEMPLATE, 5, bp), 0);
  for (int i = 0; i <= 10; ++i) {
    t = i;
    s = 1.0 - i / 10.0;
    ASSERT_EQ(object_send(data, nullptr, MSG_ADD_ROW, 0, nullptr), 0);
  }
  ASSERT_EQ(object_send(data, nullptr, MSG_CLOSE_DATA, 0, nullptr), 0);
  ObjectProperty ep[] = {prop_in_object(prop_get_pointer(bp[0]))};
  ASSERT_EQ(object_send(manager, nullptr, MSG_EMIT, 1, ep), 0);
  ObjectProperty gp[] = {prop_string(PROP_NAME, host_text("Line", 4)), prop_string(PROP_TITLE, host_text("A line", 6)),
                         prop_counted(2829, OBJ_TYPE_HANDLES, 1, &word)};
  ASSERT_EQ(object_send(manager, nullptr, MSG_RENDER_GRAPH, 3, gp), 0);
  ASSERT_EQ(object_call_slot_b(manager, MSG_RELEASE, 0, nullptr), 0);
  ASSERT_EQ(halvex::output_system_end(), 0);

  std::string cmd = std::string(chromium) +
                    " --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --user-data-dir=" +
                    (dir / "profile").string() + " --window-size=900,1200 --screenshot=" + png + " file://" + html +
                    " >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  ASSERT_TRUE(fs::exists(png)) << "no screenshot written";
  // A painted page of this size is far larger than an empty PNG.
  EXPECT_GT(fs::file_size(png), 5000u);
  std::ifstream f(png, std::ios::binary);
  char sig[8];
  f.read(sig, 8);
  EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
  fs::remove_all(dir);
}

// Appended to the report: follows every link of the contents, then samples
// every curve of every graph (each half unit of its length) and counts the
// points that fall inside an inset's or a legend's box, and the markers
// that reach into one; the last link is
// clicked and its target must then stand at the top of the window.
const char* kContentsCheck = R"(<script>
(function () {
  var links = 0, bad = [], hits = 0, boxes = 0;
  document.querySelectorAll('nav.toc a').forEach(function (a) {
    links++;
    var id = a.getAttribute('href').slice(1);
    if (!document.getElementById(id) || document.querySelectorAll('[id="' + id + '"]').length !== 1) bad.push(id);
  });
  document.querySelectorAll('figure svg').forEach(function (svg) {
    var rects = [];
    svg.querySelectorAll('g.inset > rect, g.legend > rect').forEach(function (r) { rects.push(r.getBBox()); });
    boxes += rects.length;
    svg.querySelectorAll('path[fill="none"]').forEach(function (path) {
      var n = path.getTotalLength();
      for (var s = 0; s <= n; s += 0.5) {
        var p = path.getPointAtLength(s);
        rects.forEach(function (b) {
          if (p.x > b.x && p.x < b.x + b.width && p.y > b.y && p.y < b.y + b.height) hits++;
        });
      }
    });
    svg.querySelectorAll('circle').forEach(function (c) {
      var m = c.getBBox();
      rects.forEach(function (b) {
        if (m.x < b.x + b.width && b.x < m.x + m.width && m.y < b.y + b.height && b.y < m.y + m.height) hits++;
      });
    });
  });
  document.body.style.paddingBottom = '4000px';
  var all = document.querySelectorAll('nav.toc a'), last = all[all.length - 1];
  last.click();
  var top = document.getElementById(last.getAttribute('href').slice(1)).getBoundingClientRect().top;
  var out = document.createElement('pre');
  out.id = 'contents-check';
  out.textContent = 'LINKS ' + links + ' BAD[' + bad.join('|') + '] BOXES ' + boxes + ' HITS ' + hits +
                    ' TOP ' + Math.round(top) + ' SCROLLED ' + (window.scrollY > 0) + ' END';
  document.body.appendChild(out);
})();
</script>)";

TEST(HtmlScreenshot, ContentsLeadToTheirElementsAndInsetsStayOffTheCurves) {
  const char* chromium = browser();
  if (chromium == nullptr) GTEST_SKIP() << "no headless browser installed (/usr/bin/chromium)";
  OutputTestHost host;
  halvex::log_set_stderr(false);
  const fs::path dir = censurv_test::fresh_test_folder("output_contents");
  const std::string html = (dir / "report.html").string();
  std::ostringstream listing;
  halvex::output_system_begin(listing, html.c_str());
  halvex::output_set_program_name("/somewhere/trial.hx");
  using output_test::HazardCurve;
  auto line = [](double a, double b) { return [a, b](double t) { return a + b * t; }; };
  // Two steps, the first with two BY groups; curves high at the start,
  // crossing, and running everywhere (the boxes go outside the plot); a
  // bandwidth criterion highest at the smallest bandwidth, in the corner
  // its box tries first.
  halvex::output_step_begin("Step 1: PROC CENSURV (trial.hx, line 1)");
  halvex::output_set_title("The CENSURV Procedure");
  halvex::output_set_by_line("arm=A");
  ASSERT_EQ(output_test::write_hazard_graph({{"A", [](double t) { return 1.0 / (1.0 + 0.3 * t); }}}, 10), 0);
  halvex::output_set_by_line("arm=B");
  ASSERT_EQ(output_test::write_hazard_graph({{"A", line(1.0, -0.1)}, {"B", line(0.0, 0.1)}}, 10), 0);
  halvex::output_step_end({});
  halvex::output_step_begin("Step 2: PROC CENSURV (trial.hx, line 9)");
  ASSERT_EQ(output_test::write_hazard_graph(
                {{"A", line(1.0, -0.1)}, {"B", line(0.0, 0.1)}, {"C", line(0.9, 0.0)}, {"D", line(0.1, 0.0)}}, 10),
            0);
  std::vector<double> bandwidths;
  for (int j = 0; j <= 40; ++j) bandwidths.push_back(1.0 + 0.25 * j);
  ASSERT_EQ(output_test::write_bandwidth_graph(
                bandwidths, [](double h) { return -200 - 8 * (h - 1); }, 1.0, "arm = C"),
            0);
  halvex::output_step_end({});
  ASSERT_EQ(halvex::output_system_end(), 0);

  std::string doc;
  {
    std::ifstream in(html);
    doc.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_NE(doc.find("<title>trial.hx - Halvex output</title>"), std::string::npos);
  const size_t end = doc.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  std::string checked = doc;
  checked.insert(end, kContentsCheck);
  std::ofstream(dir / "checked.html") << checked;
  const std::string dom =
      run_browser(chromium, dir / "profile", 900, "--dump-dom file://" + (dir / "checked.html").string());
  const size_t at = dom.find("<pre id=\"contents-check\">");
  ASSERT_NE(at, std::string::npos) << "the check did not run";
  const std::string result = dom.substr(at + 25, dom.find(" END", at) - at - 25);
  // 2 steps, 2 BY lines, 4 graphs; 4 insets and 2 legends, no curve or
  // marker under any; the clicked link's graph at the window's top.
  EXPECT_EQ(result, "LINKS 8 BAD[] BOXES 6 HITS 0 TOP 0 SCROLLED true");

  const std::string png = (dir / "shot.png").string();
  run_browser(chromium, dir / "profile", 900, "--screenshot=" + png + " file://" + html);
  ASSERT_TRUE(fs::exists(png)) << "no screenshot written";
  EXPECT_GT(fs::file_size(png), 20000u);
  if (const char* keep = std::getenv("CONTENTS_KEEP_SCREENSHOT")) {
    fs::copy_file(png, keep, fs::copy_options::overwrite_existing);
    std::ofstream(std::string(keep) + ".html") << doc;
  }
  fs::remove_all(dir);
}

}  // namespace
