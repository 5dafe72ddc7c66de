// Truncation of the hazard graph's maxTime to a 32-bit integer.
#include "procedure/graphs/axis_max_time.h"

#include <cmath>
#include <limits>

int32_t truncated_max_time(double t) {
  if (std::isnan(t)) return 0;
  const double lo = std::numeric_limits<int32_t>::min();
  const double hi = std::numeric_limits<int32_t>::max();
  if (t <= lo) return std::numeric_limits<int32_t>::min();
  if (t >= hi) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(t));
}
