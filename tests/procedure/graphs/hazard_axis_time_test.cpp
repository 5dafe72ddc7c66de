// The integer maxTime of the smoothed hazard graph: truncation toward zero,
// held at the ends of the 32-bit range for times of large magnitude.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "procedure/graphs/axis_max_time.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(HazardAxisTime, TruncatesTowardZeroWithinTheIntegerRange) {
  struct Case {
    double t;
    int32_t want;
  };
  const Case cases[] = {
      {7.9, 7},    // MAXTIME=7.9 gives maxTime 7
      {-7.9, -7},  // toward zero, not down
      {0.999, 0},    {48.0, 48},       {2147483646.75, 2147483646}, {2147483647.5, kMax},  // just beyond the range
      {1e10, kMax},  // times in seconds over decades
      {-1e10, kMin}, {INFINITY, kMax}, {std::nan(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(truncated_max_time(c.t), c.want) << c.t;
}

}  // namespace
