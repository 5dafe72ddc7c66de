// The SVG writer: tick values, step functions, bands and panel grids.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "host/output/svg_writer.h"

namespace {

using halvex::nice_ticks;

TEST(SvgWriter, NiceTicksCoverTheRangeInRoundSteps) {
  struct Case {
    double lo, hi;
    std::vector<double> ticks;
  } cases[] = {
      {0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},  // step 0.2 for about five ticks
      {0, 97, {0, 20, 40, 60, 80, 100}},     // widened up to the next round value
      {-3, 3, {-4, -2, 0, 2, 4}},            // raw step 6/5 = 1.2; the next of 1, 2, 5 is 2
  };
  for (const Case& c : cases) {
    std::vector<double> t = nice_ticks(c.lo, c.hi);
    ASSERT_EQ(t.size(), c.ticks.size()) << c.lo << ".." << c.hi;
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.ticks[i], 1e-12);
  }
  // A single value still gets an axis around it.
  std::vector<double> flat = nice_ticks(5, 5);
  EXPECT_LT(flat.front(), 5);
  EXPECT_GT(flat.back(), 5);
  EXPECT_EQ(halvex::tick_label(0.6000000000000001, 0.2), "0.6");
  EXPECT_EQ(halvex::tick_label(100, 20), "100");
}

TEST(SvgWriter, StepFunctionHoldsEachLevelUntilTheNextPoint) {
  halvex::SvgDocument doc(400, 300);
  std::vector<halvex::PlotFrame> f = doc.grid(1, 1, 0);
  f[0].set_ranges(0, 10, 0, 1);
  f[0].step_function({{0, 1}, {5, 0.5}, {10, 0.25}}, "#000");
  std::string svg = doc.finish();
  double x5 = 0, y1 = 0, y05 = 0;
  {
    halvex::SvgDocument d2(400, 300);
    std::vector<halvex::PlotFrame> g = d2.grid(1, 1, 0);
    g[0].set_ranges(0, 10, 0, 1);
    x5 = g[0].px(5);
    y1 = g[0].py(1);
    y05 = g[0].py(0.5);
  }
  char hold[64], drop[64];
  std::snprintf(hold, sizeof hold, "L%.2f,%.2f", x5, y1);   // the level 1 held to x = 5
  std::snprintf(drop, sizeof drop, "L%.2f,%.2f", x5, y05);  // then the drop to 0.5
  size_t h = svg.find(hold), d = svg.find(drop);
  ASSERT_NE(h, std::string::npos) << svg;
  ASSERT_NE(d, std::string::npos);
  EXPECT_LT(h, d);
}

TEST(SvgWriter, BandsSkipMissingStretchesAndGridsPlacePanels) {
  halvex::SvgDocument doc(800, 600);
  std::vector<halvex::PlotFrame> f = doc.grid(5, 2, 0);
  ASSERT_EQ(f.size(), 5u);
  // Five panels in two columns: three rows; panel 4 starts the third row.
  EXPECT_LT(f[4].px(0), f[1].px(0));
  EXPECT_GT(f[4].py(0), f[2].py(0));
  f[0].set_ranges(0, 3, 0, 1);
  f[0].band({0, 1, 2, 3}, {0.1, NAN, 0.2, 0.3}, {0.5, 0.6, 0.7, 0.8}, "#00f");
  f[1].set_ranges(0, 1, 0, 1);
  f[1].inset("Header <h>", {"a & b"});
  std::string svg = doc.finish();
  // The missing lower value splits the band in two polygons.
  EXPECT_EQ(std::regex_search(svg, std::regex("class=\"band\"")), true);
  size_t bands = 0;
  for (size_t p = svg.find("class=\"band\""); p != std::string::npos; p = svg.find("class=\"band\"", p + 1)) ++bands;
  EXPECT_EQ(bands, 2u);
  EXPECT_NE(svg.find("Header &lt;h&gt;"), std::string::npos);
  EXPECT_NE(svg.find("a &amp; b"), std::string::npos);
}

}  // namespace
