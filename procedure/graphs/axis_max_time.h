// The whole-number end of the time axis that the smoothed hazard graph
// receives as its integer maxTime.
#pragma once
#include <cstdint>

// `t` truncated toward zero; times beyond the range of a 32-bit integer are
// held at its ends (the conversion would otherwise be undefined), and a
// value that is not a number gives 0, which leaves the axis to the data.
int32_t truncated_max_time(double t);
