// SVG drawing of graphs.
#include "host/output/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/output/html_escape.h"

namespace halvex {
namespace {

// Writes a number with two decimals, the precision used for coordinates and sizes in the drawing.
// It appends to whichever string it is given, so path() and band() can fill a local path string
// before anything reaches the output.
void num(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  out += buf;
}

// Pixels kept free around the data area of a frame. The tick labels and axis titles that axes()
// draws at fixed offsets must fit here: the x title sits 36 below the axis, within the 46 at the
// bottom.
constexpr double kMarginLeft = 62, kMarginBottom = 46, kMarginTop = 28, kMarginRight = 14;

}  // namespace

// Picks the smallest step of 1, 2, 5 or 10 times a power of ten that is at least the raw step,
// then widens the range outward to multiples of it. For 0 to 87 with target 5 the raw step is
// 17.4, the power 10 and the step 20, giving 0, 20, ... 100.
std::vector<double> nice_ticks(double lo, double hi, int target) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  if (lo > hi) std::swap(lo, hi);
  // A range of almost no width would give a step near zero. Equal ends at 50 become 45 to 55, and
  // equal ends at 0 become -1 to 1.
  if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) {
    double pad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  }
  double raw = (hi - lo) / std::max(target, 1);
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  double start = std::floor(lo / step) * step;
  // The small allowance keeps a quotient that rounding left just above a whole number from adding
  // an empty interval at the top.
  double stop = std::ceil(hi / step - 1e-9) * step;
  std::vector<double> ticks;
  // Each tick is computed from its index rather than by repeated addition, so rounding errors do
  // not build up. The cap of 1000 bounds the loop whatever the input.
  for (int i = 0; start + i * step <= stop + step * 1e-9 && i < 1000; ++i) {
    double t = start + i * step;
    if (std::fabs(t) < step * 1e-9) t = 0;  // no "-0" or 1e-17 at the origin
    ticks.push_back(t);
  }
  return ticks;
}

std::string tick_label(double v, double step) {
  char buf[32];
  double a = std::fabs(step);
  if (a >= 1e-4 && std::fabs(v) < 1e7) {
    // Decimals follow from the step, so all labels of an axis agree: 0.2 needs one, 0.05 two, 1 or
    // more none. The 1e-9 stops rounding in the logarithm from turning a step of 0.1 into two
    // decimals.
    int d = a >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(a) - 1e-9));
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
  } else {
    std::snprintf(buf, sizeof buf, "%.3g", v);
  }
  return buf;
}

std::string_view series_colour(size_t i) {
  static constexpr std::string_view kColours[] = {"#2A5DB0", "#C23B22", "#2E8B57", "#8E44AD",
                                                  "#D98E04", "#1F8A9E", "#7F5539", "#555555"};
  // Colours repeat after the last one, so series 8 looks like series 0.
  return kColours[i % std::size(kColours)];
}

// The frame keeps a reference to the caller's string, which must outlive it. Frames of one grid
// append to the same string, so whatever is drawn later lies on top.
PlotFrame::PlotFrame(std::string& out, double left, double top, double width, double height)
    : out_(out), left_(left), top_(top), width_(width), height_(height) {}

// The axis ends are the outer ticks, not the values passed in, so data up to 87 may get an axis to
// 100. px() and py() depend on these ends; changing them after drawing would misplace later shapes
// against earlier ones.
void PlotFrame::set_ranges(double xlo, double xhi, double ylo, double yhi) {
  xticks_ = nice_ticks(xlo, xhi);
  yticks_ = nice_ticks(ylo, yhi);
  xlo_ = xticks_.front();
  xhi_ = xticks_.back();
  ylo_ = yticks_.front();
  yhi_ = yticks_.back();
}

double PlotFrame::px(double x) const {
  return left_ + kMarginLeft + (x - xlo_) / (xhi_ - xlo_) * (width_ - kMarginLeft - kMarginRight);
}
// Pixels grow downward while data values grow upward, hence the subtraction. In a frame at top 0
// with height 374, a range of 0 to 1 puts 0 at 328 and 1 at 28.
double PlotFrame::py(double y) const {
  return top_ + height_ - kMarginBottom - (y - ylo_) / (yhi_ - ylo_) * (height_ - kMarginTop - kMarginBottom);
}

void PlotFrame::axes(std::string_view xlabel, std::string_view ylabel) {
  double x0 = px(xlo_), x1 = px(xhi_), y0 = py(ylo_), y1 = py(yhi_);
  out_ += "<g class=\"axes\" stroke=\"#333\" stroke-width=\"1\" fill=\"none\"><rect x=\"";
  num(out_, x0);
  out_ += "\" y=\"";
  num(out_, y1);
  out_ += "\" width=\"";
  num(out_, x1 - x0);
  out_ += "\" height=\"";
  num(out_, y0 - y1);
  out_ += "\"/></g>\n";
  out_ += "<g class=\"ticks\" font-size=\"11\" fill=\"#222\">";
  // Ticks are evenly spaced, so the first gap gives the step that tick_label() needs for its
  // decimals.
  double xstep = xticks_.size() > 1 ? xticks_[1] - xticks_[0] : 1;
  for (double t : xticks_) {
    out_ += "<line stroke=\"#333\" x1=\"";
    num(out_, px(t));
    out_ += "\" x2=\"";
    num(out_, px(t));
    out_ += "\" y1=\"";
    num(out_, y0);
    out_ += "\" y2=\"";
    num(out_, y0 + 5);
    out_ += "\"/>";
    out_ += "<text text-anchor=\"middle\" x=\"";
    num(out_, px(t));
    out_ += "\" y=\"";
    num(out_, y0 + 17);
    out_ += "\">";
    append_escaped(out_, tick_label(t, xstep));
    out_ += "</text>";
  }
  double ystep = yticks_.size() > 1 ? yticks_[1] - yticks_[0] : 1;
  for (double t : yticks_) {
    out_ += "<line stroke=\"#333\" x1=\"";
    num(out_, x0 - 5);
    out_ += "\" x2=\"";
    num(out_, x0);
    out_ += "\" y1=\"";
    num(out_, py(t));
    out_ += "\" y2=\"";
    num(out_, py(t));
    out_ += "\"/>";
    out_ += "<text text-anchor=\"end\" x=\"";
    num(out_, x0 - 8);
    out_ += "\" y=\"";
    num(out_, py(t) + 4);
    out_ += "\">";
    append_escaped(out_, tick_label(t, ystep));
    out_ += "</text>";
  }
  out_ += "</g>\n<text class=\"xlabel\" font-size=\"12\" text-anchor=\"middle\" x=\"";
  num(out_, (x0 + x1) / 2);
  out_ += "\" y=\"";
  num(out_, y0 + 36);
  out_ += "\">";
  append_escaped(out_, xlabel);
  // The label is moved to its place first and then turned about that point, which is why the text
  // has no x or y of its own.
  out_ += "</text>\n<text class=\"ylabel\" font-size=\"12\" text-anchor=\"middle\" transform=\"translate(";
  num(out_, left_ + 14);
  out_ += ",";
  num(out_, (y0 + y1) / 2);
  out_ += ") rotate(-90)\">";
  append_escaped(out_, ylabel);
  out_ += "</text>\n";
}

void PlotFrame::title(std::string_view text) {
  out_ += "<text class=\"ptitle\" font-size=\"12\" font-weight=\"bold\" text-anchor=\"middle\" x=\"";
  num(out_, left_ + width_ / 2);
  out_ += "\" y=\"";
  num(out_, top_ + 16);
  out_ += "\">";
  append_escaped(out_, text);
  out_ += "</text>\n";
}

// The pen is lifted at each point that is not finite, so the next good point starts with M. Points
// A, NaN, B, C give M A, M B, L C: a gap and not a bridge. The data is collected first so that
// input without a finite point writes no element.
void PlotFrame::path(const std::vector<Point>& pts, std::string_view colour, bool dashed) {
  std::string d;
  bool pen = false;
  for (const Point& p : pts) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      pen = false;
      continue;
    }
    d += pen ? 'L' : 'M';
    num(d, px(p.x));
    d += ',';
    num(d, py(p.y));
    d += ' ';
    pen = true;
  }
  if (d.empty()) return;
  out_ += "<path fill=\"none\" stroke-width=\"1.6\" stroke=\"";
  out_ += colour;
  out_ += dashed ? "\" stroke-dasharray=\"5,3\" d=\"" : "\" d=\"";
  out_ += d;
  out_ += "\"/>\n";
}

void PlotFrame::line(const std::vector<Point>& pts, std::string_view colour, bool dashed) { path(pts, colour, dashed); }

// Points (0, 1) and (2, 0.8) become (0, 1), (2, 1), (2, 0.8). After a level that is not finite no
// hold point is added, so the gap stays open until the next good point.
void PlotFrame::step_function(const std::vector<Point>& pts, std::string_view colour, bool dashed) {
  std::vector<Point> steps;
  for (size_t i = 0; i < pts.size(); ++i) {
    // Hold the previous level up to the next x, then jump.
    if (i > 0 && std::isfinite(pts[i - 1].y)) steps.push_back({pts[i].x, pts[i - 1].y});
    steps.push_back(pts[i]);
  }
  path(steps, colour, dashed);
}

void PlotFrame::band(const std::vector<double>& x, const std::vector<double>& lo, const std::vector<double>& hi,
                     std::string_view colour, double opacity) {
  size_t n = std::min({x.size(), lo.size(), hi.size()});
  // One polygon per stretch of finite values.
  size_t i = 0;
  while (i < n) {
    while (i < n && !(std::isfinite(x[i]) && std::isfinite(lo[i]) && std::isfinite(hi[i]))) ++i;
    size_t j = i;
    while (j < n && std::isfinite(x[j]) && std::isfinite(lo[j]) && std::isfinite(hi[j])) ++j;
    if (j > i) {
      std::string d;
      // Upper edge from left to right, each value held up to the next x. With x = 0, 1 and hi =
      // 0.9, 0.8 it runs (0, 0.9), (1, 0.9), (1, 0.8).
      for (size_t k = i; k < j; ++k) {
        d += k == i ? 'M' : 'L';
        num(d, px(x[k]));
        d += ',';
        num(d, py(hi[k]));
        d += ' ';
        if (k + 1 < j) {
          d += 'L';
          num(d, px(x[k + 1]));
          d += ',';
          num(d, py(hi[k]));
          d += ' ';
        }
      }
      // Lower edge back from right to left. At each x it drops to the level that held before it,
      // so lo = 0.7, 0.6 gives (1, 0.6), (1, 0.7), (0, 0.7) and both edges step at the same
      // places. The loop form counts down to i without the unsigned index passing below zero.
      for (size_t k = j; k-- > i;) {
        d += 'L';
        num(d, px(x[k]));
        d += ',';
        num(d, py(lo[k]));
        d += ' ';
        if (k > i) {
          d += 'L';
          num(d, px(x[k]));
          d += ',';
          num(d, py(lo[k - 1]));
          d += ' ';
        }
      }
      out_ += "<path class=\"band\" stroke=\"none\" fill=\"";
      out_ += colour;
      out_ += "\" fill-opacity=\"";
      num(out_, opacity);
      out_ += "\" d=\"" + d + "Z\"/>\n";
    }
    i = j;
  }
}

void PlotFrame::markers(const std::vector<Point>& pts, std::string_view colour) {
  out_ += "<g class=\"markers\" fill=\"none\" stroke=\"";
  out_ += colour;
  out_ += "\">";
  for (const Point& p : pts) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    out_ += "<circle r=\"2.5\" cx=\"";
    num(out_, px(p.x));
    out_ += "\" cy=\"";
    num(out_, py(p.y));
    out_ += "\"/>";
  }
  out_ += "</g>\n";
}

// The top edge comes from the largest y. The result is in pixels, so it can be compared directly
// with points mapped by px() and py().
Box PlotFrame::plot_area() const { return {px(xlo_), py(yhi_), px(xhi_) - px(xlo_), py(ylo_) - py(yhi_)}; }

bool segment_meets_box(Point a, Point b, const Box& box) {
  // Liang-Barsky: clip the segment's parameter range [0, 1] by each edge.
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.x, box.x + box.w - a.x, a.y - box.y, box.y + box.h - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;  // parallel to this edge and outside it
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p means the segment enters across this edge, a positive one that it leaves. From
    // (0, 0) to (10, 10) with a box at (4, 2) sized 4 by 4, entry is at 0.4 and exit at 0.6, so
    // they meet. Merely touching an edge counts too.
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

void PlotFrame::legend(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The 150 is the legend width of 142 plus a gap of 8 to the right axis edge.
  legend_at(px(xhi_) - 150, py(yhi_) + 8, entries);
}

void PlotFrame::legend_at(double x, double y, const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.empty()) return;
  out_ += "<g class=\"legend\" font-size=\"11\"><rect fill=\"#fff\" fill-opacity=\"0.85\" stroke=\"#999\" x=\"";
  num(out_, x);
  out_ += "\" y=\"";
  num(out_, y);
  out_ += "\" width=\"";
  num(out_, legend_width());
  out_ += "\" height=\"";
  num(out_, legend_height(entries.size()));
  out_ += "\"/>";
  for (size_t i = 0; i < entries.size(); ++i) {
    // Baselines are 15 apart, matching legend_height(): three entries make a box 53 high with the
    // last baseline at 45.
    double yy = y + 15 + 15.0 * i;
    out_ += "<line stroke-width=\"2\" stroke=\"" + entries[i].first + "\" x1=\"";
    num(out_, x + 6);
    out_ += "\" x2=\"";
    num(out_, x + 24);
    out_ += "\" y1=\"";
    num(out_, yy - 4);
    out_ += "\" y2=\"";
    num(out_, yy - 4);
    out_ += "\"/><text x=\"";
    num(out_, x + 30);
    out_ += "\" y=\"";
    num(out_, yy);
    out_ += "\">";
    // Long entries are cut so that they stay inside the box.
    std::string t = entries[i].second;
    // The cut comes before escaping, so an escaped character is never split.
    if (t.size() > 20) t = t.substr(0, 19) + "\xE2\x80\xA6";
    append_escaped(out_, t);
    out_ += "</text>";
  }
  out_ += "</g>\n";
}

void PlotFrame::inset(std::string_view header, const std::vector<std::string>& lines) {
  inset_at(px(xlo_) + 8, py(yhi_) + 8, header, lines);
}

void PlotFrame::inset_at(double x, double y, std::string_view header, const std::vector<std::string>& lines) {
  // The header takes a line of its own, so it counts towards the box height; with neither header
  // nor lines nothing is drawn.
  size_t n = lines.size() + (header.empty() ? 0 : 1);
  if (n == 0) return;
  out_ += "<g class=\"inset\" font-size=\"11\"><rect fill=\"#fff\" fill-opacity=\"0.85\" stroke=\"#999\" x=\"";
  num(out_, x);
  out_ += "\" y=\"";
  num(out_, y);
  out_ += "\" width=\"";
  num(out_, inset_width());
  out_ += "\" height=\"";
  num(out_, inset_height(n));
  out_ += "\"/>";
  double yy = y + 15;
  if (!header.empty()) {
    out_ += "<text font-weight=\"bold\" x=\"";
    num(out_, x + 6);
    out_ += "\" y=\"";
    num(out_, yy);
    out_ += "\">";
    append_escaped(out_, header);
    out_ += "</text>";
    yy += 14;
  }
  for (const std::string& l : lines) {
    out_ += "<text x=\"";
    num(out_, x + 6);
    out_ += "\" y=\"";
    num(out_, yy);
    out_ += "\">";
    append_escaped(out_, l.size() > 28 ? l.substr(0, 27) + "\xE2\x80\xA6" : l);
    out_ += "</text>";
    yy += 14;
  }
  out_ += "</g>\n";
}

// Placed from the frame rectangle alone, so it works without set_ranges().
void PlotFrame::note(std::string_view text) {
  out_ += "<text class=\"note\" font-size=\"13\" fill=\"#666\" text-anchor=\"middle\" x=\"";
  num(out_, left_ + width_ / 2);
  out_ += "\" y=\"";
  num(out_, top_ + height_ / 2);
  out_ += "\">";
  append_escaped(out_, text);
  out_ += "</text>\n";
}

SvgDocument::SvgDocument(double width, double height) : width_(width), height_(height) {
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"";
  num(out_, width);
  out_ += "\" height=\"";
  num(out_, height);
  out_ += "\" viewBox=\"0 0 ";
  num(out_, width);
  out_ += ' ';
  num(out_, height);
  out_ += "\" font-family=\"DejaVu Sans,Arial,sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
}

void SvgDocument::text(double x, double y, std::string_view s, double size, std::string_view anchor, bool bold) {
  out_ += "<text font-size=\"";
  num(out_, size);
  out_ += "\" text-anchor=\"";
  out_ += anchor;
  out_ += bold ? "\" font-weight=\"bold\" x=\"" : "\" x=\"";
  num(out_, x);
  out_ += "\" y=\"";
  num(out_, y);
  out_ += "\">";
  append_escaped(out_, s);
  out_ += "</text>\n";
}

// Rows are rounded up: 5 panels in 2 columns make 3 rows, and panel 3 lands in the second column
// of the second row. The frames write into this document's string, so the document must stay alive
// and in place while they draw.
std::vector<PlotFrame> SvgDocument::grid(int panels, int columns, double title_band) {
  std::vector<PlotFrame> frames;
  panels = std::max(panels, 1);
  columns = std::clamp(columns, 1, panels);
  int rows = (panels + columns - 1) / columns;
  double w = width_ / columns, h = (height_ - title_band) / rows;
  for (int p = 0; p < panels; ++p) frames.emplace_back(out_, (p % columns) * w, title_band + (p / columns) * h, w, h);
  return frames;
}

// Call once, after all drawing: the text is moved out, not copied, and the document no longer
// holds it.
std::string SvgDocument::finish() {
  out_ += "</svg>";
  return std::move(out_);
}

}  // namespace halvex
