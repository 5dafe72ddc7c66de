// Our SVG writer: a drawing surface with plot frames (axes with readable
// ticks) on which graphs draw step functions, bands, lines, markers,
// legends and insets; several frames make a grid of panels.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvex {

// "Nice" tick values covering [lo, hi]: steps of 1, 2 or 5 times a power of
// ten, about `target` of them. A degenerate range is widened around its value.
std::vector<double> nice_ticks(double lo, double hi, int target = 5);
// Tick text without trailing zeros ("0.25", "1000", "1E-6").
std::string tick_label(double v, double step);

struct Point {
  double x, y;  // data coordinates
};

// A rectangle of the drawing, in pixels.
struct Box {
  double x, y, w, h;
};
// Whether the segment a-b (pixels) meets the box.
bool segment_meets_box(Point a, Point b, const Box& box);

// One plotting area in data coordinates, mapped onto a rectangle of the drawing.
class PlotFrame {
 public:
  PlotFrame(std::string& out, double left, double top, double width, double height);
  // Data ranges (widened to nice ticks); call before drawing.
  void set_ranges(double xlo, double xhi, double ylo, double yhi);
  void axes(std::string_view xlabel, std::string_view ylabel);
  void title(std::string_view text);
  // Points whose coordinates are not finite break the drawn path.
  void line(const std::vector<Point>& pts, std::string_view colour, bool dashed = false);
  // A right-continuous step function through the points.
  void step_function(const std::vector<Point>& pts, std::string_view colour, bool dashed = false);
  // A filled band between lower and upper values over x (stepwise).
  void band(const std::vector<double>& x, const std::vector<double>& lo, const std::vector<double>& hi,
            std::string_view colour, double opacity = 0.25);
  void markers(const std::vector<Point>& pts, std::string_view colour);
  // Legend lines (colour and text) in the upper right corner, or with its
  // top left corner at (x, y) in pixels.
  void legend(const std::vector<std::pair<std::string, std::string>>& entries);
  void legend_at(double x, double y, const std::vector<std::pair<std::string, std::string>>& entries);
  static double legend_width() { return 142; }
  static double legend_height(size_t entries) { return 8 + 15.0 * entries; }
  // A boxed inset of text lines in the upper left corner, or with its top
  // left corner at (x, y) in pixels.
  void inset(std::string_view header, const std::vector<std::string>& lines);
  void inset_at(double x, double y, std::string_view header, const std::vector<std::string>& lines);
  static double inset_width() { return 170; }
  static double inset_height(size_t lines) { return 8 + 14.0 * lines; }
  // The plotting area inside the axes, in pixels.
  Box plot_area() const;
  // A centred note (a panel without data).
  void note(std::string_view text);

  double px(double x) const;
  double py(double y) const;

 private:
  std::string& out_;
  double left_, top_, width_, height_;
  double xlo_ = 0, xhi_ = 1, ylo_ = 0, yhi_ = 1;
  std::vector<double> xticks_, yticks_;
  void path(const std::vector<Point>& pts, std::string_view colour, bool dashed);
};

// A whole drawing.
class SvgDocument {
 public:
  SvgDocument(double width, double height);
  std::string& out() { return out_; }
  void text(double x, double y, std::string_view s, double size, std::string_view anchor = "middle", bool bold = false);
  // Frames laid out in a grid of `columns` columns below a title band.
  std::vector<PlotFrame> grid(int panels, int columns, double title_band);
  std::string finish();

 private:
  std::string out_;
  double width_, height_;
};

// Colours of successive series.
std::string_view series_colour(size_t i);

}  // namespace halvex
