// BoxPlacer: the first free candidate place of a box, from the pixel
// geometry of what the graph draws.
#include "host/output/box_placer.h"

#include <algorithm>
#include <cmath>

namespace halvex {
namespace {

constexpr double kGap = 8, kOutsideGap = 14, kClearance = 3;

bool overlap(const Box& a, const Box& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

BoxPlacer::BoxPlacer(const PlotFrame& frame, const std::vector<std::vector<Point>>& curves)
    : area_(frame.plot_area()), outside_left_(area_.x + area_.w + kGap + kOutsideGap) {
  for (const std::vector<Point>& c : curves)
    for (size_t i = 0; i < c.size(); ++i) {
      const Point a{frame.px(c[i].x), frame.py(c[i].y)};
      if (!finite(a)) continue;
      const Point b = i + 1 < c.size() ? Point{frame.px(c[i + 1].x), frame.py(c[i + 1].y)} : Point{NAN, NAN};
      if (finite(b)) avoid_segment(a, b);
      else if (i == 0 || !finite({frame.px(c[i - 1].x), frame.py(c[i - 1].y)})) avoid_segment(a, a);
    }
}

void BoxPlacer::avoid_segment(Point a, Point b) {
  if (finite(a) && finite(b)) segments_.push_back({a, b});
}

void BoxPlacer::avoid_box(const Box& box) {
  if (std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.w) && std::isfinite(box.h))
    filled_.push_back(box);
}

void BoxPlacer::avoid_marker(Point at, double radius) {
  if (finite(at)) filled_.push_back({at.x - radius, at.y - radius, 2 * radius, 2 * radius});
}

Point BoxPlacer::place(double w, double h, bool left_first, bool top_first) {
  const double l = area_.x + kGap, r = area_.x + area_.w - kGap - w, c = area_.x + (area_.w - w) / 2;
  const double t = area_.y + kGap, b = area_.y + area_.h - kGap - h;
  const double first = top_first ? t : b, second = top_first ? b : t;
  const Point tries[] = {{left_first ? l : r, first},  {left_first ? r : l, first},  {c, first},
                         {left_first ? l : r, second}, {left_first ? r : l, second}, {c, second}};
  for (const Point& p : tries) {
    const Box box{p.x, p.y, w, h};
    if (p.x >= l - 1e-9 && p.y >= t - 1e-9 && free(box)) {
      taken_.push_back(box);
      return p;
    }
  }
  const Point p{outside_left_, area_.y + outside_h_};
  outside_h_ += h + kGap;
  outside_w_ = std::max(outside_w_, w);
  return p;
}

double BoxPlacer::outside_width() const { return outside_w_ > 0 ? outside_w_ + kGap + kOutsideGap : 0; }

bool BoxPlacer::free(const Box& box) const {
  const Box wide{box.x - kClearance, box.y - kClearance, box.w + 2 * kClearance, box.h + 2 * kClearance};
  for (const auto& [a, b] : segments_)
    if (segment_meets_box(a, b, wide)) return false;
  for (const Box& o : filled_)
    if (overlap(wide, o)) return false;
  for (const Box& o : taken_)
    if (overlap(wide, o)) return false;
  return true;
}

}  // namespace halvex
