// Drawing of the hazard graph templates from their data rows.
#include "host/output/hazard_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/output/box_placer.h"
#include "host/output/graph_values.h"
#include "host/output/svg_writer.h"
#include "host/output/value_format.h"

namespace halvex {
namespace {

// Draws two graph templates, smoothed hazard curves and a bandwidth search, as SVG with a summary
// line. draw_hazard_graph picks the drawing by exact template path. Both drawings read the rows of
// the first panel through Columns, gather the axis ranges in Extent, and lay out a probe frame so
// that BoxPlacer can choose spots for the boxes. The document is created after that, because its
// width depends on the placement, and the real frame repeats the probe's geometry and ranges.
constexpr std::string_view kHazardPath = "Anls.CENSURV.Graphics.SmoothedHazard";
constexpr std::string_view kBandwidthPath = "Anls.CENSURV.Graphics.BandwidthGrid";
// The band holds the title at 18 and a second line at 36, leaving 480 - 44 = 436 pixels for the
// frame.
constexpr double kWidth = 640, kHeight = 480, kTitleBand = 44;
// The drawn markers' radius and a pixel of stroke around it.
constexpr double kMarkerRadius = 3.5;

// Columns of a bound data object by name.
struct Columns {
  const RowSet* rs = nullptr;
  // An absent column, or no row set, gives -1. number and text accept that index and answer NaN or
  // an empty string, so callers need no check of their own.
  int find(std::string_view name) const {
    for (size_t c = 0; rs && c < rs->columns.size(); ++c)
      if (rs->columns[c].name == name) return static_cast<int>(c);
    return -1;
  }
  double number(int c, size_t r) const {
    // The row is checked against the length of this column's own vector, which may be shorter than
    // the row count.
    return c < 0 || rs->numbers[c].size() <= r ? NAN : coordinate(rs->numbers[c][r]);
  }
  std::string text(int c, size_t r) const {
    return c < 0 || rs->texts[c].size() <= r ? std::string() : trimmed(rs->texts[c][r]);
  }
};

struct Series {
  std::string label;
  std::vector<Point> points;
};

// Starts inverted, so it is empty until a finite value arrives; a single value 5 gives lo = hi =
// 5, which is not empty.
struct Extent {
  double lo = INFINITY, hi = -INFINITY;
  void add(double v) {
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  }
  bool empty() const { return !(lo <= hi); }
};

// The inset lines: the header, then "label  value" per curve.
void inset_lines(const std::vector<DynamicVar>& inset, std::string* header, std::vector<std::string>* lines) {
  *header = dyn_text(inset, "_I1_HEADER");
  // Numbering starts at 1 and ends at the first gap: with _VALUE1, _VALUE2 and _VALUE4 two lines
  // result.
  for (int k = 1;; ++k) {
    const DynamicVar* value = dyn_of(inset, "_VALUE" + std::to_string(k));
    if (value == nullptr) break;
    std::string label = dyn_text(inset, "_LABEL" + std::to_string(k));
    // std::to_string writes six decimals, so a numeric 0.5 reads "0.500000"; text values are shown
    // as sent, less outer blanks.
    std::string v = trimmed(value->numeric ? std::to_string(value->number) : value->text);
    lines->push_back(label.empty() ? v : label + "  " + v);
  }
}

void draw_smoothed_hazard(const std::vector<const Binding*>& panels, const std::vector<DynamicVar>& dyn,
                          const std::vector<DynamicVar>& inset, GraphView* view) {
  std::map<double, Series> curves;  // by StratumNum, in the results' order
  Extent x, y;
  if (!panels.empty() && panels[0] != nullptr && panels[0]->rows) {
    Columns c{panels[0]->rows.get()};
    const int num = c.find("StratumNum"), label = c.find("Curve"), time = c.find("Time"), haz = c.find("Haz");
    for (size_t r = 0; r < c.rs->rows; ++r) {
      Series& s = curves[c.number(num, r)];
      // The label comes from the curve's first row, the one moment when it has no points yet.
      if (s.points.empty()) s.label = c.text(label, r);
      const Point p{c.number(time, r), c.number(haz, r)};
      // Rows with missing values are kept as NaN points; Extent passes over them, so the axes are
      // not affected.
      s.points.push_back(p);
      x.add(p.x);
      y.add(p.y);
    }
  }
  const double max_time = dyn_number(dyn, "maxTime", 0);
  // A positive maxTime fixes the right end and pulls the left end to 0 or below: times 3 to 90
  // with maxTime 60 give 0 to 60. Without rows this alone makes x non-empty, but y stays empty and
  // the graph counts as not drawn.
  if (max_time > 0) x.hi = max_time, x.lo = std::min(x.empty() ? 0.0 : x.lo, 0.0);
  const bool drawn = !x.empty() && !y.empty();
  std::string header;
  std::vector<std::string> lines;
  inset_lines(inset, &header, &lines);
  // With SpecifiedBW equal to 1, the bw text replaces whatever the inset list supplied.
  if (dyn_number(dyn, "SpecifiedBW", 0) == 1) {
    header = "Bandwidth";
    lines = {trimmed(dyn_text(dyn, "bw"))};
  }
  std::vector<std::pair<std::string, std::string>> legend;
  std::vector<std::vector<Point>> paths;
  size_t i = 0;
  for (const auto& [num, s] : curves) {
    // Colours follow the map's order, and the drawing loop below walks the same map from 0 again,
    // which keeps legend and lines matched. As i has already moved on, an unlabelled first curve
    // is called "Curve 1".
    std::string_view colour = series_colour(i++);
    paths.push_back(s.points);
    if (curves.size() > 1)
      legend.emplace_back(std::string(colour), s.label.empty() ? "Curve " + std::to_string(i) : s.label);
  }

  // The frame's geometry decides where the boxes go, and so the width of
  // the drawing: the same frame is measured first, then drawn.
  const double frame_h = kHeight - kTitleBand;
  // The probe writes into this string, which is then dropped; its use is in measuring.
  std::string measured;
  PlotFrame probe(measured, 0, kTitleBand, kWidth, frame_h);
  // The y axis takes in zero: hazards from 0.01 to 0.04 are shown on 0 to 0.04. The ranges set on
  // f below must stay the same as these, or the boxes would be placed for a different scale.
  if (drawn) probe.set_ranges(x.lo, x.hi, std::min(0.0, y.lo), y.hi);
  else probe.set_ranges(0, 1, 0, 1);
  BoxPlacer placer(probe, drawn ? paths : std::vector<std::vector<Point>>{});
  // The header counts as a line when there is one, so two lines and a header need room for three.
  // A header without lines draws no inset.
  const size_t inset_n = lines.empty() ? 0 : lines.size() + (header.empty() ? 0 : 1);
  Point inset_at{}, legend_at{};
  if (inset_n > 0) inset_at = placer.place(PlotFrame::inset_width(), PlotFrame::inset_height(inset_n), true);
  if (drawn && !legend.empty())
    legend_at = placer.place(PlotFrame::legend_width(), PlotFrame::legend_height(legend.size()), false);
  // Read after the boxes are placed, since the width is extended for what lies outside the frame.
  // The title stays centred on kWidth, over the plot.
  const double width = kWidth + placer.outside_width();

  SvgDocument doc(width, kHeight);
  doc.text(kWidth / 2, 18, view->title, 14, "middle", true);
  const std::string kernel = dyn_text(dyn, "Kernel");
  if (!kernel.empty()) doc.text(kWidth / 2, 36, "Kernel: " + kernel, 11);
  PlotFrame f(doc.out(), 0, kTitleBand, kWidth, frame_h);
  if (!drawn) {
    f.set_ranges(0, 1, 0, 1);
    f.axes("Time", dyn_text(dyn, "yName"));
    f.note("No hazard estimates");
  } else {
    f.set_ranges(x.lo, x.hi, std::min(0.0, y.lo), y.hi);
    f.axes("Time", dyn_text(dyn, "yName"));
    i = 0;
    for (const auto& [num, s] : curves) f.line(s.points, series_colour(i++));
    if (!legend.empty()) f.legend_at(legend_at.x, legend_at.y, legend);
  }
  if (inset_n > 0) f.inset_at(inset_at.x, inset_at.y, header, lines);
  view->svg = doc.finish();
  view->summary = "Graph " + (view->name.empty() ? std::string("(unnamed)") : view->name) + ": " +
                  std::to_string(curves.size()) + (curves.size() == 1 ? " curve" : " curves") +
                  (kernel.empty() ? std::string() : ", " + kernel + " kernel") + ".";
}

void draw_bandwidth_grid(const std::vector<const Binding*>& panels, const std::vector<DynamicVar>& dyn,
                         GraphView* view) {
  std::vector<Point> pts;
  Point selected{NAN, NAN};
  Extent x, y;
  if (!panels.empty() && panels[0] != nullptr && panels[0]->rows) {
    Columns c{panels[0]->rows.get()};
    const int bw = c.find("Bandwidth"), ll = c.find("Loglike"), ox = c.find("ox"), oy = c.find("oy");
    for (size_t r = 0; r < c.rs->rows; ++r) {
      const Point p{c.number(bw, r), c.number(ll, r)};
      pts.push_back(p);
      x.add(p.x);
      // A criterion value whose bandwidth is missing cannot be plotted and so must not stretch the
      // y axis.
      if (std::isfinite(p.x)) y.add(p.y);
      // The selected point is taken from the first row's ox and oy; later rows are not consulted
      // for it.
      if (r == 0) selected = {c.number(ox, r), c.number(oy, r)};
    }
  }
  // Adding the selected point keeps it inside the axes even if it lies beyond the candidates:
  // bandwidths 1 to 5 and a selection at 6 give 1 to 6.
  x.add(selected.x);
  y.add(selected.y);
  const bool drawn = !x.empty() && !y.empty();
  const bool marked = std::isfinite(selected.x) && std::isfinite(selected.y);
  const std::string bw = trimmed(dyn_text(dyn, "bw"));

  // The inset goes where neither the criterion's line nor a marker runs
  // (the maximum and the selected point above all): the frame is measured
  // first, then drawn, wider when the inset finds no place inside.
  const double frame_h = kHeight - kTitleBand;
  std::string measured;
  PlotFrame probe(measured, 0, kTitleBand, kWidth, frame_h);
  if (drawn) probe.set_ranges(x.lo, x.hi, y.lo, y.hi);
  else probe.set_ranges(0, 1, 0, 1);
  BoxPlacer placer(probe, drawn ? std::vector<std::vector<Point>>{pts} : std::vector<std::vector<Point>>{});
  if (drawn) {
    // Markers are registered in pixels, so the probe needs its ranges before px and py are called,
    // and all of them must be known before place is asked for a spot.
    for (const Point& p : pts) placer.avoid_marker({probe.px(p.x), probe.py(p.y)}, kMarkerRadius);
    if (marked) placer.avoid_marker({probe.px(selected.x), probe.py(selected.y)}, kMarkerRadius);
  }
  // Room for two lines, the "Selected bandwidth" header and its value, matching the inset_at call
  // below.
  const Point inset_at = drawn ? placer.place(PlotFrame::inset_width(), PlotFrame::inset_height(2), true) : Point{};
  const double width = kWidth + placer.outside_width();

  SvgDocument doc(width, kHeight);
  doc.text(kWidth / 2, 18, view->title, 14, "middle", true);
  // The curve is named once: under the title unless the title names it.
  const std::string curve = dyn_text(dyn, "CurveTitle");
  if (!curve.empty() && view->title.find(curve) == std::string::npos) doc.text(kWidth / 2, 36, curve, 11);
  PlotFrame f(doc.out(), 0, kTitleBand, kWidth, frame_h);
  if (!drawn) {
    f.set_ranges(0, 1, 0, 1);
    f.axes("Bandwidth", "Pseudo Log Likelihood");
    f.note("No criterion");
  } else {
    f.set_ranges(x.lo, x.hi, y.lo, y.hi);
    f.axes("Bandwidth", "Pseudo Log Likelihood");
    f.line(pts, series_colour(0));
    f.markers(pts, series_colour(0));
    // Drawn after the candidates, so that the selected point's marker in the second colour lies on
    // top of theirs.
    if (marked) f.markers({selected}, series_colour(1));
    f.inset_at(inset_at.x, inset_at.y, "Selected bandwidth", {bw});
  }
  view->svg = doc.finish();
  view->summary = "Graph " + (view->name.empty() ? std::string("(unnamed)") : view->name) + ": " +
                  std::to_string(pts.size()) + " candidate bandwidths, selected " + bw + ".";
}

}  // namespace

// False leaves the view untouched, so the caller can go on to its generic drawing with the same
// view.
bool draw_hazard_graph(std::string_view path, const std::vector<const Binding*>& panels,
                       const std::vector<DynamicVar>& dyn, const std::vector<DynamicVar>& inset, GraphView* view) {
  if (path == kHazardPath) {
    draw_smoothed_hazard(panels, dyn, inset, view);
    return true;
  }
  if (path == kBandwidthPath) {
    draw_bandwidth_grid(panels, dyn, view);
    return true;
  }
  return false;
}

}  // namespace halvex
