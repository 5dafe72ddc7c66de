// The graphs of a run as a statistician reads them: each graph of a
// stratified test names its stratum (subtitle, listing, report caption and
// contents), the contents name strata and groups with their levels, a
// bandwidth plot names its curve once, and the boxes drawn on a plot (the
// p-value of the survival plot, the selected bandwidth) lie off every
// curve, interval box and marker. The boxes are checked on the geometry of
// the SVG files the run writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/halvex_run.h"
#include "tests/common/test_host.h"

namespace {

using censurv_test::count;
using censurv_test::HalvexRun;

// The SVG files of a run's --svg folder whose names hold `kind`, by name.
std::vector<std::string> svg_files(const HalvexRun& run, const std::string& kind) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(run.path("svg")))
    if (e.path().filename().string().find(kind) != std::string::npos) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(run.file("svg/" + n));
  return out;
}

struct Rect {
  double x = NAN, y = NAN, w = NAN, h = NAN;
  bool holds(double px, double py) const { return px > x && px < x + w && py > y && py < y + h; }
  bool meets(const Rect& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

// The box of the drawing's inset.
Rect inset_of(const std::string& svg) {
  static const std::regex rect(
      R"re(<g class="inset"[^>]*><rect [^>]*x="([-0-9.]+)" y="([-0-9.]+)" width="([-0-9.]+)" height="([-0-9.]+)")re");
  std::smatch m;
  Rect r;
  if (std::regex_search(svg, m, rect)) r = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  return r;
}

using Polyline = std::vector<std::pair<double, double>>;

// The pieces (from each M) of the paths whose opening tag matches `tag`.
std::vector<Polyline> pieces_of(const std::string& svg, const std::string& tag) {
  const std::regex path("<path " + tag + "[^>]* d=\"([^\"]*)\"");
  static const std::regex point(R"(([ML])([-0-9.]+),([-0-9.]+))");
  std::vector<Polyline> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    const std::string d = (*it)[1];
    for (auto p = std::sregex_iterator(d.begin(), d.end(), point); p != std::sregex_iterator(); ++p) {
      if ((*p)[1] == "M" || out.empty()) out.emplace_back();
      out.back().emplace_back(std::stod((*p)[2]), std::stod((*p)[3]));
    }
  }
  return out;
}

// Points of the lines inside the box, sampled every tenth of a pixel.
size_t points_inside(const std::vector<Polyline>& lines, const Rect& box) {
  size_t n = 0;
  for (const Polyline& c : lines) {
    if (c.size() == 1) n += box.holds(c[0].first, c[0].second);
    for (size_t i = 0; i + 1 < c.size(); ++i) {
      const double dx = c[i + 1].first - c[i].first, dy = c[i + 1].second - c[i].second;
      const int steps = 1 + static_cast<int>(10 * std::hypot(dx, dy));
      for (int k = 0; k <= steps; ++k) n += box.holds(c[i].first + dx * k / steps, c[i].second + dy * k / steps);
    }
  }
  return n;
}

// The filled rectangles (interval boxes, bands) that meet the box.
size_t areas_meeting(const std::vector<Polyline>& areas, const Rect& box) {
  size_t n = 0;
  for (const Polyline& a : areas) {
    if (a.empty()) continue;
    double x0 = a[0].first, x1 = x0, y0 = a[0].second, y1 = y0;
    for (const auto& [x, y] : a) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    n += Rect{x0, y0, x1 - x0, y1 - y0}.meets(box);
  }
  return n;
}

// The markers (circle centres, radius 2.5) that reach into the box.
size_t markers_meeting(const std::string& svg, const Rect& box) {
  static const std::regex circle(R"re(<circle r="([0-9.]+)" cx="([-0-9.]+)" cy="([-0-9.]+)")re");
  size_t n = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle); it != std::sregex_iterator(); ++it) {
    const double r = std::stod((*it)[1]), cx = std::stod((*it)[2]), cy = std::stod((*it)[3]);
    n += Rect{cx - r, cy - r, 2 * r, 2 * r}.meets(box);
  }
  return n;
}

// The width of the drawing.
double svg_width(const std::string& svg) {
  static const std::regex size(R"re(<svg [^>]*width="([0-9.]+)")re");
  std::smatch m;
  return std::regex_search(svg, m, size) ? std::stod(m[1]) : NAN;
}

// Two strata, each with both groups.
const char* kTwoByTwo =
    "l,r,s,treatment\n1,3,A,Rad\n2,5,A,RadChem\n4,,A,Rad\n0,6,A,RadChem\n"
    "3,7,B,Rad\n5,,B,Rad\n2,4,B,Rad\n6,9,B,RadChem\n";

// With STRATA and TEST the individual and overlay layouts draw a graph per
// stratum, each with the stratum's groups; which stratum a graph shows is
// said wherever the graph is named.
TEST(GraphLabels, EachStratumGraphOfAStratifiedTestNamesItsStratum) {
  for (const char* layout : {"individual", "overlay"}) {
    SCOPED_TRACE(layout);
    HalvexRun run(std::string("proc censurv data=d impute(seed=4) plots=survival(strata=") + layout +
                      " pvalue); time (l, r); strata s; test treatment; run;\n",
                  {{"d.csv", kTwoByTwo}}, {"--html", "report.html", "--svg", "svg"});
    ASSERT_LE(run.status, 1) << run.log;
    const std::string html = run.file("report.html");
    const size_t nav_end = html.find("</nav>");
    ASSERT_NE(nav_end, std::string::npos);
    const std::string nav = html.substr(0, nav_end), body = html.substr(nav_end);
    const std::vector<std::string> svgs = svg_files(run, "SurvivalPlot");
    ASSERT_EQ(svgs.size(), 2u);
    const char* strata[] = {"s = A", "s = B"};
    for (int k = 0; k < 2; ++k) {
      const std::string caption = std::string("Survival Plot: ") + strata[k];
      EXPECT_EQ(count(run.listing, caption + "\n"), 1u) << caption;
      EXPECT_EQ(count(nav, ">" + caption + "</a>"), 1u) << caption;
      EXPECT_NE(body.find(">" + caption + "<"), std::string::npos) << caption;
      EXPECT_NE(svgs[k].find(">Stratum " + std::to_string(k + 1) + ": " + strata[k] + "</text>"), std::string::npos)
          << svgs[k];
    }
  }
}

// The contents name each output group of a stratum or group by its level,
// as its heading in the report does.
TEST(GraphLabels, ContentsNameStrataAndGroupsWithTheirLevels) {
  HalvexRun run("proc censurv data=d plots=none; time (l, r); strata s; test treatment; run;\n", {{"d.csv", kTwoByTwo}},
                {"--html", "report.html"});
  ASSERT_LE(run.status, 1) << run.log;
  const std::string html = run.file("report.html");
  const std::string nav = html.substr(0, html.find("</nav>"));
  for (const char* entry : {">Stratum 1: s = A</a>", ">Stratum 2: s = B</a>"})
    EXPECT_EQ(count(nav, entry), 1u) << entry;
  for (const char* entry : {">Group 1: treatment = Rad</a>", ">Group 2: treatment = RadChem</a>"})
    EXPECT_EQ(count(nav, entry), 2u) << entry;
  EXPECT_EQ(count(nav, ">Stratum 1</a>") + count(nav, ">Group 1</a>"), 0u) << nav;
}

// One group failing by month 10, the other lasting to month 100: the fast
// curve drops to the bottom left corner, the p-value box's first place.
TEST(GraphInsets, SurvivalPValueStaysOffTheCurves) {
  std::string csv = "l,r,arm\n";
  for (int i = 0; i < 9; ++i) csv += std::to_string(i) + "," + std::to_string(i + 2) + ",fast\n";
  csv += "1,2,fast\n";
  for (int i = 0; i < 9; ++i)
    csv += std::to_string(10 * i + (i == 0 ? 10 : 5)) + "," + std::to_string(10 * i + 20) + ",slow\n";
  csv += "95,,slow\n";
  for (const char* layout : {"overlay", "panel"}) {
    SCOPED_TRACE(layout);
    HalvexRun run(std::string("proc censurv data=d impute(seed=4) plots=survival(strata=") + layout +
                      " pvalue); time (l, r); test arm; run;\n",
                  {{"d.csv", csv}}, {"--svg", "svg"});
    ASSERT_LE(run.status, 1) << run.log;
    const std::vector<std::string> svgs = svg_files(run, "SurvivalPlot");
    ASSERT_EQ(svgs.size(), 1u);
    const std::string& svg = svgs[0];
    const Rect inset = inset_of(svg);
    ASSERT_TRUE(std::isfinite(inset.x)) << "no p-value box\n" << svg;
    EXPECT_NE(svg.find("Pr &gt; ChiSq"), std::string::npos);
    const std::vector<Polyline> lines = pieces_of(svg, "class=\"(?:curve|connector)\"");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(points_inside(lines, inset), 0u);
    EXPECT_EQ(areas_meeting(pieces_of(svg, "class=\"(?:npmle-box|cl-band)\""), inset), 0u);
    EXPECT_LE(inset.x + inset.w, svg_width(svg));
  }
}

// A first panel whose one interval box fills the plot: the p-value box
// finds no room inside and goes right of the lattice's panels, which
// widen for it.
TEST(GraphInsets, SurvivalPValueGoesOutsideAFullPanel) {
  HalvexRun run("proc censurv data=d impute(seed=1) plots=survival(strata=panel pvalue); time (l, r); test g; run;\n",
                {{"d.csv", "l,r,g\n0,100,a\n1,100,a\n2,99,a\n1,5,b\n2,6,b\n1,3,b\n3,9,c\n4,12,c\n8,10,c\n"}},
                {"--svg", "svg"});
  ASSERT_LE(run.status, 1) << run.log;
  const std::vector<std::string> svgs = svg_files(run, "SurvivalPlot");
  ASSERT_EQ(svgs.size(), 1u);
  const std::string& svg = svgs[0];
  const Rect inset = inset_of(svg);
  ASSERT_TRUE(std::isfinite(inset.x)) << "no p-value box\n" << svg;
  // Two columns of 400 pixels: the box stands right of both.
  EXPECT_GE(inset.x, 800);
  EXPECT_LE(inset.x + inset.w, svg_width(svg));
  EXPECT_EQ(points_inside(pieces_of(svg, "class=\"(?:curve|connector)\""), inset), 0u);
}

// The diabetes data with the bandwidth chosen by cross-validation: the
// criterion peaks near the top of the plot, where the "Selected bandwidth"
// box is tried first; the box keeps clear of the criterion, its markers and the
// selected point, and the plot names its group once, in its title.
TEST(GraphInsets, SelectedBandwidthStaysOffTheCriterion) {
  const std::string data = censurv_test::read_file(censurv_test::test_data("diabetes.csv"));
  ASSERT_FALSE(data.empty());
  HalvexRun run(
      "proc censurv data=diabetes impute(seed=3) notable nosummary plots(only)=hazard;\n"
      " time (lower, upper); test group; run;\n",
      {{"diabetes.csv", data}}, {"--svg", "svg"});
  ASSERT_LE(run.status, 1) << run.log;
  const std::vector<std::string> svgs = svg_files(run, "BandwidthGrid");
  ASSERT_EQ(svgs.size(), 2u);
  const char* groups[] = {"group = female", "group = male"};
  for (size_t k = 0; k < svgs.size(); ++k) {
    SCOPED_TRACE(groups[k]);
    const std::string& svg = svgs[k];
    EXPECT_EQ(count(svg, groups[k]), 1u) << svg;
    EXPECT_NE(svg.find(std::string(">Bandwidth Selection for ") + groups[k] + "</text>"), std::string::npos);
    const Rect inset = inset_of(svg);
    ASSERT_TRUE(std::isfinite(inset.x)) << "no inset\n" << svg;
    EXPECT_NE(svg.find(">Selected bandwidth</text>"), std::string::npos);
    const std::vector<Polyline> lines = pieces_of(svg, "fill=\"none\"");
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_GT(lines[0].size(), 10u);
    EXPECT_EQ(points_inside(lines, inset), 0u);
    EXPECT_GT(count(svg, "<circle"), lines[0].size());  // the candidates and the selected point
    EXPECT_EQ(markers_meeting(svg, inset), 0u);
    EXPECT_LE(inset.x + inset.w, svg_width(svg));
  }
}

}  // namespace
