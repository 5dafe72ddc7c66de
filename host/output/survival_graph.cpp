// Drawing of the survival graph templates. The rows of a curve (see the
// Phantom data of the survival plots) are read as pieces:
// - a row with Time0 and Survival0 is a drawn piece (Time0, Survival0) ->
//   (Time, Survival); a row with Time0 but no Survival0 crosses a Turnbull
//   interval, where the estimate is not determined (dashed connector);
// - a row's band [LB, UB] holds from its Time to the next row's Time: the
//   box of the interval that starts there. A missing band edge lies beyond
//   the axis (survival 1 on log-log scale, survival near 0 elsewhere) and
//   is drawn to the frame's edge. An unbounded last interval has no box:
//   the closing row repeats its left end, and the curve ends there, where
//   the estimate ends (a box to the axis's end would read as the curve
//   reaching 0).
// Each curve gives at most four paths (confidence band, boxes, line,
// connectors), whatever the number of its intervals.
#include "host/output/survival_graph.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>

#include "host/output/box_placer.h"
#include "host/output/html_escape.h"
#include "host/output/graph_values.h"
#include "host/output/svg_writer.h"
#include "host/output/value_format.h"

namespace halvex {
namespace {

constexpr std::string_view kSurvivalPath = "Anls.CENSURV.Graphics.Survival";
constexpr std::string_view kPanelPath = "Anls.CENSURV.Graphics.SurvivalPanel";
constexpr double kTitleLine = 18, kLegendLine = 18;

struct CurveRow {
  double time, survival, lb, ub, time0, survival0, lcl, ucl;
};

struct Curve {
  int id = 1;         // CurveID
  std::string label;  // Curve text (trimmed)
  std::vector<CurveRow> rows;
};

struct Panel {
  std::string header;  // LotNum text (trimmed)
  std::vector<Curve> curves;
};

Panel read_panel(const Binding* b) {
  Panel panel;
  if (b == nullptr || !b->rows) return panel;
  const RowSet& rs = *b->rows;
  auto column = [&](std::string_view name) -> int {
    for (size_t c = 0; c < rs.columns.size(); ++c)
      if (rs.columns[c].name == name) return static_cast<int>(c);
    return -1;
  };
  const int id = column("CurveID"), lot = column("LotNum"), label = column("Curve");
  const int cols[8] = {column("Time"),  column("Survival"),  column("LB"),      column("UB"),
                       column("Time0"), column("Survival0"), column("SDF_LCL"), column("SDF_UCL")};
  auto number = [&](int c, size_t r) {
    return c < 0 || rs.numbers[c].size() <= r ? NAN : coordinate(rs.numbers[c][r]);
  };
  auto text = [&](int c, size_t r) {
    return c < 0 || rs.texts[c].size() <= r ? std::string() : trimmed(rs.texts[c][r]);
  };
  for (size_t r = 0; r < rs.rows; ++r) {
    if (panel.header.empty()) panel.header = text(lot, r);
    double cid = number(id, r);
    int curve_id = std::isfinite(cid) ? static_cast<int>(cid) : 1;
    if (panel.curves.empty() || panel.curves.back().id != curve_id) {
      panel.curves.emplace_back();
      panel.curves.back().id = curve_id;
      panel.curves.back().label = text(label, r);
    }
    panel.curves.back().rows.push_back({number(cols[0], r), number(cols[1], r), number(cols[2], r), number(cols[3], r),
                                        number(cols[4], r), number(cols[5], r), number(cols[6], r),
                                        number(cols[7], r)});
  }
  return panel;
}

struct Range {
  double lo = INFINITY, hi = -INFINITY;
  void add(double v) {
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  }
  bool empty() const { return !(lo <= hi); }
};

// Path text in pixel coordinates, each value kept within a window around the
// frame so that no huge or non-finite number reaches the document. With a
// placer, what is drawn is also what the boxes keep clear of.
class PathText {
 public:
  PathText(const PlotFrame& f, double xlo, double xhi, double ylo, double yhi, BoxPlacer* clear, bool text)
      : f_(f), clear_(clear), text_(text) {
    double xs = xhi - xlo, ys = yhi - ylo;
    xmin_ = xlo - 4 * xs, xmax_ = xhi + 4 * xs, ymin_ = ylo - 4 * ys, ymax_ = yhi + 4 * ys;
  }
  void move(double x, double y) { point('M', x, y); }
  void line(double x, double y) { point('L', x, y); }
  void close() {
    if (text_) d_ += "Z ";
  }
  bool empty() const { return d_.empty(); }
  const std::string& text() const { return d_; }
  void rect(double x0, double x1, double y0, double y1) {
    move(x0, y0);
    line(x1, y0);
    line(x1, y1);
    line(x0, y1);
    close();
    if (clear_ != nullptr) {
      const Point a = pixel(x0, y0), b = pixel(x1, y1);
      clear_->avoid_box({std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)});
    }
  }

 private:
  Point pixel(double x, double y) const {
    return {f_.px(std::clamp(x, xmin_, xmax_)), f_.py(std::clamp(y, ymin_, ymax_))};
  }
  void point(char op, double x, double y) {
    const Point p = pixel(x, y);
    if (text_) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "%c%.1f,%.1f ", op, p.x, p.y);
      d_ += buf;
    }
    if (clear_ != nullptr && op == 'L') clear_->avoid_segment(pen_, p);
    pen_ = p;
  }
  const PlotFrame& f_;
  BoxPlacer* clear_;
  bool text_;  // false: the pen moves (for the placer) and nothing is written
  Point pen_{NAN, NAN};
  double xmin_, xmax_, ymin_, ymax_;
  std::string d_;
};

struct Style {
  bool show_cl = false;                       // confidence bands
  bool dash = true;                           // dashed connectors across the intervals
  bool survival_axis = true;                  // y is a survival probability (edges near 0 at the bottom)
  double xlo = 0, xhi = 1, ylo = 0, yhi = 1;  // drawn ranges
  bool text = true;                           // false: boxes counted, paths not written
};

// Returns the number of interval boxes drawn; `clear` (may be null) learns
// what the curve covers.
size_t draw_curve(std::string& out, const PlotFrame& f, const Curve& c, std::string_view colour, const Style& st,
                  BoxPlacer* clear) {
  PathText cl(f, st.xlo, st.xhi, st.ylo, st.yhi, clear, st.text), box = cl, line = cl;
  PathText dash(f, st.xlo, st.xhi, st.ylo, st.yhi, st.dash ? clear : nullptr, st.text);
  // The edge beyond the axis of a missing band edge: LB is the survival
  // after the interval (near 0), UB the survival before it (1).
  const double low_edge_lb = st.survival_axis ? st.ylo : st.yhi;
  const double edge_ub = st.ylo;
  double pen_x = NAN, pen_y = NAN;
  size_t boxes = 0;
  const size_t n = c.rows.size();
  for (size_t i = 0; i < n; ++i) {
    const CurveRow& r = c.rows[i];
    if (st.show_cl && std::isfinite(r.time0) && std::isfinite(r.time) && std::isfinite(r.lcl) && std::isfinite(r.ucl) &&
        r.time > r.time0 && r.ucl != r.lcl)
      cl.rect(r.time0, r.time, r.lcl, r.ucl);
    // The box of the interval that starts at this row's time.
    if (i + 1 < n && std::isfinite(r.time) && (std::isfinite(r.lb) || std::isfinite(r.ub))) {
      double lb = std::isfinite(r.lb) ? r.lb : low_edge_lb;
      double ub = std::isfinite(r.ub) ? r.ub : edge_ub;
      const double end = c.rows[i + 1].time;
      if (std::isfinite(end) && end > r.time && lb != ub) {
        box.rect(r.time, end, lb, ub);
        ++boxes;
      }
    }
    if (std::isfinite(r.time0) && std::isfinite(r.time) && std::isfinite(r.survival)) {
      if (std::isfinite(r.survival0)) {
        if (!(pen_x == r.time0 && pen_y == r.survival0)) line.move(r.time0, r.survival0);
        line.line(r.time, r.survival);
        pen_x = r.time, pen_y = r.survival;
      } else if (i > 0 && std::isfinite(c.rows[i - 1].survival) && r.time > r.time0) {
        dash.move(r.time0, c.rows[i - 1].survival);
        dash.line(r.time, r.survival);
      }
    }
  }
  auto emit = [&](const PathText& p, const char* cls, const char* attrs) {
    if (p.empty()) return;
    out += "<path class=\"";
    out += cls;
    out += "\" ";
    out += attrs;
    out += " stroke=\"" + std::string(colour) + "\" fill=\"" + std::string(colour) + "\" d=\"" + p.text() + "\"/>\n";
  };
  emit(cl, "cl-band", "stroke-width=\"0\" fill-opacity=\"0.15\"");
  emit(box, "npmle-box", "stroke-width=\"0\" fill-opacity=\"0.30\"");
  emit(line, "curve", "fill-opacity=\"0\" stroke-width=\"1.8\"");
  if (st.dash) emit(dash, "connector", "fill-opacity=\"0\" stroke-width=\"1\" stroke-dasharray=\"4,3\"");
  return boxes;
}

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

int next_clip_id() {
  static std::atomic<int> id{0};
  return ++id;
}

}  // namespace

bool draw_survival_graph(std::string_view path, const std::vector<const Binding*>& bound,
                         const std::vector<DynamicVar>& dyn, GraphView* view, bool drawing) {
  const bool lattice = path == kPanelPath;
  if (!lattice && path != kSurvivalPath) return false;

  // The panels of this graph: all bound ones, or the lattice's page.
  int columns = 1, rows = 1;
  size_t first = 0, count = bound.size();
  if (lattice) {
    columns = std::clamp(static_cast<int>(dyn_number(dyn, "nColumns", 2)), 1, 4);
    rows = std::clamp(static_cast<int>(dyn_number(dyn, "nRows", 2)), 1, 4);
    size_t per = static_cast<size_t>(rows * columns);
    size_t page = static_cast<size_t>(std::max(1.0, dyn_number(dyn, "PanelNum", 1)));
    first = std::min(bound.size(), (page - 1) * per);
    count = std::min(per, bound.size() - first);
    rows = std::max<int>(1, static_cast<int>((count + columns - 1) / columns));
  }
  std::vector<Panel> panels;
  for (size_t i = 0; i < std::max<size_t>(count, 1); ++i)
    panels.push_back(read_panel(i < count ? bound[first + i] : nullptr));

  const std::string y_name = dyn_text(dyn, "yName");
  std::string x_name = dyn_text(dyn, "xName");
  if (x_name.empty()) x_name = "Time";
  Style st;
  st.text = drawing;
  st.show_cl = dyn_number(dyn, lattice ? "plotCL" : "CL", 0) != 0;
  st.dash = dyn_number(dyn, "PlotDash", 1) != 0;
  st.survival_axis = y_name == "Survival Probability";
  const bool probability_axis = st.survival_axis || y_name == "Failure Probability";

  // Common ranges of all panels of the graph.
  Range xr, yr;
  std::map<int, std::string> legend;  // CurveID -> label, in CurveID order
  bool labelled = false;
  size_t curves = 0;
  for (const Panel& p : panels)
    for (const Curve& c : p.curves) {
      ++curves;
      if (!legend.count(c.id) || legend[c.id].empty()) legend[c.id] = c.label;
      labelled = labelled || !c.label.empty();
      for (const CurveRow& r : c.rows) {
        xr.add(r.time), xr.add(r.time0);
        yr.add(r.survival), yr.add(r.survival0), yr.add(r.lb), yr.add(r.ub);
        if (st.show_cl) yr.add(r.lcl), yr.add(r.ucl);
      }
    }
  const double max_time = dyn_number(dyn, "maxTime", NAN);
  if (!xr.empty()) {
    st.xlo = xr.lo;
    st.xhi = std::isfinite(max_time) && max_time > xr.lo ? max_time : xr.hi;
  }
  if (probability_axis) st.ylo = 0, st.yhi = 1;
  else if (!yr.empty()) st.ylo = yr.lo, st.yhi = yr.hi;

  // Titles: the plot's title, then its subtitles.
  std::vector<std::string> titles;
  for (const char* name : {"tName", "SecondTitle", "StratumTitle"}) {
    std::string t = dyn_text(dyn, name);
    if (!t.empty()) titles.push_back(t);
  }
  const bool multi = dyn_number(dyn, "MultiCurves", 0) != 0;
  const bool show_legend = (multi || labelled) && !legend.empty();
  const std::string legend_title = dyn_text(dyn, "curveLegend");
  // One graph per stratum or group (the individual layout): each names its
  // curve, in the drawing and in its caption, so that the graphs differ.
  if (!lattice && dyn_number(dyn, "Unpack", 0) != 0 && curves == 1 && labelled) {
    const std::string& label = panels[0].curves[0].label;
    const std::string which = legend_title.empty() ? label : legend_title + " = " + label;
    titles.push_back(which);
    view->title += view->title.empty() ? which : ": " + which;
  } else if (!lattice && !panels[0].header.empty()) {
    // One graph per stratum of a stratified test: its subtitle, caption,
    // listing line and contents entry name the stratum.
    const std::string& stratum = panels[0].header;
    const std::string numbered = dyn_text(dyn, "StratumTitle");
    auto at = std::find(titles.begin(), titles.end(), numbered);
    if (!numbered.empty() && at != titles.end()) *at = numbered + ": " + stratum;
    else titles.push_back(stratum);
    view->title += view->title.empty() ? stratum : ": " + stratum;
  }
  const double panel_w = lattice && columns > 1 ? 400 : 640, panel_h = lattice ? 320 : 440;
  const double header_h = lattice ? 20 : 0;
  const double title_h = 10 + kTitleLine * titles.size();
  const double legend_h = show_legend || st.show_cl ? kLegendLine * (1 + (legend.size() + 1) / 4) + 10 : 0;
  const double width = panel_w * columns, height = title_h + rows * (panel_h + header_h) + legend_h;

  const double p_value = dyn_number(dyn, lattice ? "pValueDisplay" : "pValue", NAN);
  const bool show_test = dyn_number(dyn, "PlotTest", 0) != 0 && std::isfinite(p_value);
  const std::string test_name = trimmed(dyn_text(dyn, "TestName"));
  const std::string test_line = show_test ? (test_name.empty() ? "" : test_name + " ") + "Pr > ChiSq " +
                                                trimmed(format_number(p_value, parse_number_format("PVALUE6.4")))
                                          : std::string();
  // About 7 px a character at this size; the box holds the whole line.
  const double test_w = std::max(130.0, 14 + 7.0 * test_line.size()), test_h = 22;

  // A panel's frame, and the style its curves are drawn in: the frame
  // spans whole ticks; the curves end at the time axis's end (maxTime when
  // given) and stay inside the frame.
  auto panel_frame = [&](std::string& out, size_t i) {
    const double left = (i % columns) * panel_w, top = title_h + (i / columns) * (panel_h + header_h);
    PlotFrame f(out, left, top + header_h, panel_w, panel_h);
    f.set_ranges(st.xlo, st.xhi, st.ylo, st.yhi);
    return f;
  };
  auto panel_style = [&] {
    const std::vector<double> yt = nice_ticks(st.ylo, st.yhi);
    Style ps = st;
    ps.ylo = yt.front();
    ps.yhi = yt.back();
    return ps;
  };

  // The p-value box of the first panel goes where no curve, interval box
  // or band of it runs (at the bottom first on a survival axis, whose
  // curves start at the top); else right of the panels, which widen for it.
  Point test_at{};
  double extra_w = 0;
  if (show_test && !panels[0].curves.empty()) {
    std::string measured;
    const PlotFrame probe = panel_frame(measured, 0);
    BoxPlacer placer(probe);
    placer.shift_outside((columns - 1) * panel_w);
    for (const Curve& c : panels[0].curves) draw_curve(measured, probe, c, "", panel_style(), &placer);
    test_at = placer.place(test_w, test_h, true, !st.survival_axis);
    extra_w = placer.outside_width();
  }

  SvgDocument doc(width + extra_w, height);
  for (size_t t = 0; t < titles.size(); ++t)
    doc.text(width / 2, 18 + kTitleLine * t, titles[t], t == 0 ? 14 : 12, "middle", t == 0);
  std::string& out = doc.out();
  size_t boxes = 0;

  for (size_t i = 0; i < panels.size(); ++i) {
    const double left = (i % columns) * panel_w, top = title_h + (i / columns) * (panel_h + header_h);
    if (lattice) {
      out += "<rect class=\"panel-header\" fill=\"#e8ecf4\" stroke=\"#999\" x=\"" + number_text(left + 62) + "\" y=\"" +
             number_text(top + 2) + "\" width=\"" + number_text(panel_w - 76) + "\" height=\"18\"/>\n";
      doc.text(left + 62 + (panel_w - 76) / 2, top + 15, panels[i].header, 11);
    }
    PlotFrame f = panel_frame(out, i);
    f.axes(x_name, y_name);
    if (panels[i].curves.empty()) {
      f.note("No curve to draw");
      continue;
    }
    const std::vector<double> xt = nice_ticks(st.xlo, st.xhi), yt = nice_ticks(st.ylo, st.yhi);
    const Style ps = panel_style();
    const double x0 = f.px(xt.front()), x1 = f.px(st.xhi), y0 = f.py(yt.back()), y1 = f.py(yt.front());
    const int clip = next_clip_id();
    out += "<clipPath id=\"svclip" + std::to_string(clip) + "\"><rect x=\"" + number_text(x0) + "\" y=\"" +
           number_text(y0) + "\" width=\"" + number_text(std::max(0.0, x1 - x0)) + "\" height=\"" +
           number_text(std::max(0.0, y1 - y0)) + "\"/></clipPath>\n<g class=\"curves\" clip-path=\"url(#svclip" +
           std::to_string(clip) + ")\">\n";
    for (const Curve& c : panels[i].curves) {
      out += "<g class=\"survival-curve\" data-curve=\"" + std::to_string(c.id) + "\">\n";
      boxes += draw_curve(out, f, c, series_colour(static_cast<size_t>(std::max(c.id, 1) - 1)), ps, nullptr);
      out += "</g>\n";
    }
    out += "</g>\n";
    if (show_test && i == 0) {
      // The test and its p-value, where the curves leave room.
      const double bx = test_at.x, by = test_at.y;
      out += "<g class=\"inset\" font-size=\"11\"><rect fill=\"#fff\" fill-opacity=\"0.85\" stroke=\"#999\" x=\"" +
             number_text(bx) + "\" y=\"" + number_text(by) + "\" width=\"" + number_text(test_w) + "\" height=\"" +
             number_text(test_h) + "\"/><text x=\"" + number_text(bx + 6) + "\" y=\"" + number_text(by + 15) + "\">";
      append_escaped(out, test_line);
      out += "</text></g>\n";
    }
  }

  if (legend_h > 0) {
    double y = title_h + rows * (panel_h + header_h) + 14, x = 62;
    out += "<g class=\"legend\" font-size=\"11\">";
    if (!legend_title.empty() && show_legend) {
      out += "<text font-weight=\"bold\" x=\"" + number_text(x) + "\" y=\"" + number_text(y) + "\">";
      append_escaped(out, legend_title);
      out += "</text>";
      x += 10 + 7.0 * legend_title.size();
    }
    auto entry = [&](const char* cls, std::string_view colour, const std::string& text, bool swatch) {
      if (x + 160 > width) x = 62, y += kLegendLine;
      out += std::string("<g class=\"") + cls + "\">";
      if (swatch)
        out += "<rect fill=\"" + std::string(colour) + "\" fill-opacity=\"0.3\" x=\"" + number_text(x) + "\" y=\"" +
               number_text(y - 9) + "\" width=\"18\" height=\"10\"/>";
      else
        out += "<line stroke-width=\"2\" stroke=\"" + std::string(colour) + "\" x1=\"" + number_text(x) + "\" x2=\"" +
               number_text(x + 18) + "\" y1=\"" + number_text(y - 4) + "\" y2=\"" + number_text(y - 4) + "\"/>";
      out += "<text x=\"" + number_text(x + 24) + "\" y=\"" + number_text(y) + "\">";
      std::string t = text.size() > 24 ? text.substr(0, 23) + "\xE2\x80\xA6" : text;
      append_escaped(out, t);
      out += "</text></g>";
      x += 40 + 7.0 * std::min<size_t>(t.size(), 24);
    };
    if (show_legend)
      for (const auto& [id, label] : legend)
        entry("legend-entry", series_colour(static_cast<size_t>(std::max(id, 1) - 1)),
              label.empty() ? "Curve " + std::to_string(id) : label, false);
    if (st.show_cl) {
      std::string cl_text = dyn_text(dyn, "labelCL");
      if (cl_text.empty()) cl_text = dyn_text(dyn, "SecondTitle");
      if (cl_text.empty()) cl_text = "Confidence Limits";
      entry("legend-cl", "#888888", cl_text, true);
    }
    out += "</g>\n";
  }
  if (drawing) view->svg = doc.finish();
  view->summary = "Graph " + (view->name.empty() ? std::string("(unnamed)") : view->name) + ": " +
                  std::to_string(panels.size()) + (panels.size() == 1 ? " panel, " : " panels, ") +
                  std::to_string(curves) + (curves == 1 ? " curve, " : " curves, ") + std::to_string(boxes) +
                  (boxes == 1 ? " interval box." : " interval boxes.");
  return true;
}

}  // namespace halvex
