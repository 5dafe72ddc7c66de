// The smoothed-hazard graph's bandwidth inset and legend, and the bandwidth
// plot's "Selected bandwidth" box, lie where no curve or marker runs: a
// corner or edge of the plot that the curves leave free, else outside the
// plot. Checked from the drawing's geometry: every curve's path, sampled
// densely, and every marker stay out of the boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/log.h"
#include "host/output/output_system.h"
#include "hostif/output_objects.h"
#include "output_test_host.h"
#include "support/host/host_access_output.h"
#include "tests/common/test_folder.h"
#include "tests/host/output/hazard_graph_fixture.h"

namespace {

using output_test::HazardCurve;

// The drawing of the graph that `write` sends, from the HTML report of a run.
std::string render_graph(const std::function<int()>& write) {
  const std::filesystem::path dir = censurv_test::fresh_test_folder("hazard_inset");
  const std::string html = (dir / "report.html").string();
  std::ostringstream listing;
  halvex::output_system_begin(listing, html.c_str());
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(halvex::output_system_end(), 0);
  std::ifstream in(html);
  const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = doc.find("<svg"), end = doc.find("</svg>");
  std::filesystem::remove_all(dir);
  return at == std::string::npos || end == std::string::npos ? std::string() : doc.substr(at, end - at + 6);
}

std::string render_hazard_graph(const std::vector<HazardCurve>& curves, double t_max) {
  return render_graph([&] { return output_test::write_hazard_graph(curves, t_max); });
}

struct Rect {
  double x = NAN, y = NAN, w = NAN, h = NAN;
  bool holds(double px, double py) const { return px > x && px < x + w && py > y && py < y + h; }
};

// The box of the first group of a class ("inset", "legend").
Rect box_of(const std::string& svg, const std::string& cls) {
  const std::regex rect("<g class=\"" + cls +
                        "\"[^>]*><rect [^>]*x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([-0-9.]+)\" "
                        "height=\"([-0-9.]+)\"");
  std::smatch m;
  Rect r;
  if (std::regex_search(svg, m, rect)) r = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  return r;
}

// The polylines of the curves: the unfilled paths of the drawing.
std::vector<std::vector<std::pair<double, double>>> curves_of(const std::string& svg) {
  static const std::regex path(R"re(<path fill="none"[^>]* d="([^"]*)")re");
  static const std::regex point(R"(([ML])([-0-9.]+),([-0-9.]+))");
  std::vector<std::vector<std::pair<double, double>>> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    const std::string d = (*it)[1];
    for (auto p = std::sregex_iterator(d.begin(), d.end(), point); p != std::sregex_iterator(); ++p) {
      if ((*p)[1] == "M") out.emplace_back();
      out.back().emplace_back(std::stod((*p)[2]), std::stod((*p)[3]));
    }
  }
  return out;
}

// Points of the curves inside the box, sampled every tenth of a pixel.
size_t points_inside(const std::vector<std::vector<std::pair<double, double>>>& curves, const Rect& box) {
  size_t n = 0;
  for (const auto& c : curves)
    for (size_t i = 0; i + 1 < c.size(); ++i) {
      const double dx = c[i + 1].first - c[i].first, dy = c[i + 1].second - c[i].second;
      const int steps = 1 + static_cast<int>(10 * std::hypot(dx, dy));
      for (int k = 0; k <= steps; ++k) n += box.holds(c[i].first + dx * k / steps, c[i].second + dy * k / steps);
    }
  return n;
}

// The markers (circles) that reach into the box.
size_t markers_inside(const std::string& svg, const Rect& box) {
  static const std::regex circle(R"re(<circle r="([0-9.]+)" cx="([-0-9.]+)" cy="([-0-9.]+)")re");
  size_t n = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), circle); it != std::sregex_iterator(); ++it) {
    const double r = std::stod((*it)[1]), cx = std::stod((*it)[2]), cy = std::stod((*it)[3]);
    n += cx + r > box.x && cx - r < box.x + box.w && cy + r > box.y && cy - r < box.y + box.h;
  }
  return n;
}

// The plotting area: the frame rectangle of the axes.
Rect plot_area(const std::string& svg) {
  static const std::regex axes(
      R"re(<g class="axes"[^>]*><rect x="([-0-9.]+)" y="([-0-9.]+)" width="([-0-9.]+)" height="([-0-9.]+)")re");
  std::smatch m;
  Rect r;
  if (std::regex_search(svg, m, axes)) r = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  return r;
}

TEST(HazardInset, BoxesStayOffEveryCurve) {
  OutputTestHost host;
  halvex::log_set_stderr(false);
  auto line = [](double a, double b) { return [a, b](double t) { return a + b * t; }; };
  struct Case {
    const char* what;
    std::vector<HazardCurve> curves;
    bool outside;  // no free place inside the plot
  };
  const Case cases[] = {
      // High at the start, over the top left corner the inset tries first.
      {"falling", {{"A", [](double t) { return 1.0 / (1.0 + 0.3 * t); }}}, false},
      // Rising: the legend's usual corner (top right) is taken too.
      {"crossing", {{"A", line(1.0, -0.1)}, {"B", line(0.0, 0.1)}}, false},
      // Curves along the top and the bottom and across: every place inside
      // is taken.
      {"everywhere",
       {{"A", line(1.0, -0.1)}, {"B", line(0.0, 0.1)}, {"C", line(0.9, 0.0)}, {"D", line(0.1, 0.0)}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string svg = render_hazard_graph(c.curves, 10);
    ASSERT_FALSE(svg.empty());
    const auto curves = curves_of(svg);
    ASSERT_EQ(curves.size(), c.curves.size());
    const Rect inset = box_of(svg, "inset"), area = plot_area(svg);
    ASSERT_TRUE(std::isfinite(inset.x)) << "no inset";
    ASSERT_TRUE(std::isfinite(area.x));
    EXPECT_EQ(points_inside(curves, inset), 0u);
    // The inset keeps its lines: the header and a line per curve.
    EXPECT_NE(svg.find(">Bandwidth</text>"), std::string::npos);
    EXPECT_NE(svg.find(">" + c.curves[0].label + "  0.5</text>"), std::string::npos);
    const bool out = inset.x >= area.x + area.w;
    EXPECT_EQ(out, c.outside);
    if (c.curves.size() > 1) {
      const Rect legend = box_of(svg, "legend");
      ASSERT_TRUE(std::isfinite(legend.x)) << "no legend";
      EXPECT_EQ(points_inside(curves, legend), 0u);
      // The two boxes do not cover each other.
      EXPECT_FALSE(inset.x < legend.x + legend.w && legend.x < inset.x + inset.w && inset.y < legend.y + legend.h &&
                   legend.y < inset.y + inset.h);
    }
    // A box outside the plot stays inside the drawing, which grows for it.
    static const std::regex size(R"re(<svg [^>]*width="([0-9.]+)" height="([0-9.]+)")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, size));
    EXPECT_LE(inset.x + inset.w, std::stod(m[1]));
    EXPECT_LE(inset.y + inset.h, std::stod(m[2]));
  }
}

// The bandwidth plot's box keeps off the criterion's line, its markers and
// the selected point, wherever the criterion peaks.
TEST(HazardInset, SelectedBandwidthStaysOffTheCriterion) {
  OutputTestHost host;
  halvex::log_set_stderr(false);
  std::vector<double> grid;
  for (int j = 0; j <= 40; ++j) grid.push_back(1.0 + 0.25 * j);  // 1 to 11
  struct Case {
    const char* what;
    std::function<double(double)> criterion;
    double selected;
    bool outside;
  };
  const Case cases[] = {
      // Peaked in the middle: the criterion's maximum near the top edge.
      {"peak in the middle", [](double h) { return -200 - 3 * (h - 6) * (h - 6); }, 6.0, false},
      // Highest at the smallest bandwidth: the top left corner, the box's
      // first place, holds the maximum and the selected point.
      {"peak at the left", [](double h) { return -200 - 8 * (h - 1); }, 1.0, false},
      // Swinging over the whole plot, top to bottom and back: no corner or
      // edge is free, so the box goes outside.
      {"everywhere", [](double h) { return -200 + 50 * std::cos(3.14159265 * (h - 1) / 1.25); }, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string svg =
        render_graph([&] { return output_test::write_bandwidth_graph(grid, c.criterion, c.selected, "group = ce"); });
    ASSERT_FALSE(svg.empty());
    const auto curves = curves_of(svg);
    ASSERT_EQ(curves.size(), 1u);
    ASSERT_EQ(curves[0].size(), grid.size());
    const Rect inset = box_of(svg, "inset"), area = plot_area(svg);
    ASSERT_TRUE(std::isfinite(inset.x)) << "no inset";
    ASSERT_TRUE(std::isfinite(area.x));
    EXPECT_NE(svg.find(">Selected bandwidth</text>"), std::string::npos);
    EXPECT_EQ(points_inside(curves, inset), 0u);
    EXPECT_EQ(markers_inside(svg, inset), 0u);
    EXPECT_EQ(inset.x >= area.x + area.w, c.outside);
    static const std::regex size(R"re(<svg [^>]*width="([0-9.]+)")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, size));
    EXPECT_LE(inset.x + inset.w, std::stod(m[1]));
    // The title names the curve; no subtitle repeats it.
    EXPECT_NE(svg.find(">Bandwidth Selection for group = ce</text>"), std::string::npos);
    EXPECT_EQ(svg.find(">group = ce</text>"), std::string::npos);
  }
}

}  // namespace
