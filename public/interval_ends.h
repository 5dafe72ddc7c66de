// The ends of an interval of the NPMLE as both deliverables read them.
#pragma once
#include <cfloat>

// Whether an interval has no right end. A right-censored row's interval
// ends at DBL_MAX, but DBL_MAX stands for "no right end" only where the
// interval reaches it from below: an exact time at DBL_MAX ([DBL_MAX,
// DBL_MAX]) is a point like any other and keeps both its ends.
inline bool right_end_unbounded(double left, double right) { return right >= DBL_MAX && left < right; }
