// The censoring kind of one observation from its two time boundaries, and
// its weight from its frequency. Pure functions: no host calls.
#pragma once
#include <cstdint>

#include "public/npmle_api.h"

// Why the time boundaries of an observation make it not used.
enum class TimeFault {
  none,               // used
  no_bounds,          // the upper bound missing, the lower one missing or 0
  negative,           // a bound below 0
  infinite_lower,     // the lower bound is +infinity
  lower_above_upper,  // the lower bound above the upper one
};

// How an observation enters the estimation.
struct ClassifiedTimes {
  bool used;                          // false: the observation is not used
  CensorCode code;                    // censoring kind (when used)
  double time1;                       // first time of the ObservationRow (see CensorCode)
  double time2;                       // second time of the ObservationRow
  TimeFault fault = TimeFault::none;  // why it is not used
};

// Classification by the left boundary L and the right boundary R, where a
// value whose exponent bits are all set counts as missing (the host's
// missing values, NaNs, -inf as L and +inf as R: no bound on that side).
// +inf as L is no time at all and is not used; -inf as R falls under the
// order rules below (below 0, below L) and is not used either.
//   L missing or 0:  R missing or below 0: not used; R = 0: exact (0, 0);
//                    R above 0: left-censored, stored (R, 0).
//   R missing:       L below 0: not used; else right-censored (L, DBL_MAX).
//   L below R:       L or R below 0: not used; else interval-censored (L, R).
//   L equal to R:    L below 0: not used; else exact (L, L).
//   L above R:       not used.
ClassifiedTimes classify_time_interval(double L, double R);

// Weight of an observation from its frequency: the integer part, or 0 when
// the observation is not used (a missing frequency, a negative one, or one
// whose integer part is 0). A frequency of 2^31 or more gives 2^31, which
// no 32-bit count can hold; the caller refuses such a group.
int64_t frequency_weight(double frequency);

// Weight from which a group's counts no longer fit 32 bits.
inline constexpr int64_t WEIGHT_LIMIT = 2147483648LL;
