// Frequency-weighted counts of the usable observations of one stratum and
// group, by kind of censoring. The reader keeps one per stratum x group
// (stratum-major: the cell of stratum s and group g is at s x groups + g).
#pragma once
#include <cstdint>

struct CensorCell {
  uint32_t exact;     // exact failure times
  uint32_t total;     // every usable observation
  uint32_t left;      // left-censored
  uint32_t interval;  // interval-censored
  uint32_t right;     // right-censored
};
static_assert(sizeof(CensorCell) == 20, "five 32-bit counts");
