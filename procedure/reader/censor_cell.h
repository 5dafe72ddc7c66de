// The censoring counts of one stratum and group, read by the censoring
// summary table. The BY group holds one cell per stratum and group; the cell
// of stratum s and group g is at s x (number of groups) + g.
#pragma once
#include <cstdint>

struct CensorCell {
  uint32_t exact;     // weighted count of exact observations
  uint32_t total;     // weighted count of every usable observation
  uint32_t left;      // weighted count of left-censored observations
  uint32_t interval;  // weighted count of interval-censored observations
  uint32_t right;     // weighted count of right-censored observations
};
static_assert(sizeof(CensorCell) == 20, "five u32 counts");
