// Where a graph's boxes (an inset, a legend) go: inside the plot, at the
// first of their candidate places (corners, then the middle of the top and
// bottom edges) that no curve, marker or filled region crosses and no
// other box takes; else in a column right of the plot, outside it. The
// boxes are opaque enough to hide what lies under them, so they never lie
// over anything drawn.
#pragma once
#include <utility>
#include <vector>

#include "host/output/svg_writer.h"

namespace halvex {

class BoxPlacer {
 public:
  // `curves` in the frame's data coordinates; a point whose neighbours are
  // not finite still takes its place.
  explicit BoxPlacer(const PlotFrame& frame, const std::vector<std::vector<Point>>& curves = {});
  // What else the boxes keep clear of, in pixels: a segment, a filled
  // rectangle, a marker of the given radius.
  void avoid_segment(Point a, Point b);
  void avoid_box(const Box& box);
  void avoid_marker(Point at, double radius);
  // Moves the column outside, for boxes that find no place inside, `dx`
  // pixels right of the plot (past the other panels of a grid).
  void shift_outside(double dx) { outside_left_ += dx; }
  // The top left corner of a w x h box; `left_first` prefers the left side,
  // `top_first` the top edge.
  Point place(double w, double h, bool left_first, bool top_first = true);
  // The extra width right of the plot that the boxes placed outside need.
  double outside_width() const;

 private:
  bool free(const Box& box) const;
  Box area_;
  std::vector<std::pair<Point, Point>> segments_;
  std::vector<Box> filled_, taken_;
  double outside_left_;
  double outside_w_ = 0, outside_h_ = 0;
};

}  // namespace halvex
