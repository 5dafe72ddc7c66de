#include "procedure/reader/time_classification.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "hostif/missing_value.h"

namespace {

// A boundary that says "no bound on this side": a missing value or NaN, or
// the infinity pointing away from the other boundary (-inf on the left,
// +inf on the right). The infinity pointing the other way is a number
// beyond every finite one, so the ordinary order rules refuse it.
bool no_left_bound(double L) { return exponent_all_set(L) && L != HUGE_VAL; }
bool no_right_bound(double R) { return exponent_all_set(R) && R != -HUGE_VAL; }

constexpr ClassifiedTimes not_used(TimeFault why) { return {false, CENSOR_EXACT, 0.0, 0.0, why}; }

}  // namespace

ClassifiedTimes classify_time_interval(double L, double R) {
  const bool L_missing = no_left_bound(L);
  const bool R_missing = no_right_bound(R);
  if (L == HUGE_VAL) return not_used(TimeFault::infinite_lower);  // no finite time at all
  if (L_missing || L == 0.0) {
    if (R_missing) return not_used(TimeFault::no_bounds);
    if (R < 0.0) return not_used(TimeFault::negative);
    if (R == 0.0) return {true, CENSOR_EXACT, 0.0, 0.0};
    return {true, CENSOR_LEFT, R, 0.0};  // the right boundary is stored first
  }
  if (R_missing) {
    if (L < 0.0) return not_used(TimeFault::negative);
    return {true, CENSOR_RIGHT, L, DBL_MAX};
  }
  if (L < R) {
    if (L < 0.0 || R < 0.0) return not_used(TimeFault::negative);
    return {true, CENSOR_INTERVAL, L, R};
  }
  if (L == R) {
    if (L < 0.0) return not_used(TimeFault::negative);
    return {true, CENSOR_EXACT, L, L};
  }
  return not_used(TimeFault::lower_above_upper);
}

int64_t frequency_weight(double frequency) {
  if (exponent_all_set(frequency) || frequency < 0.0) return 0;
  const double whole = std::trunc(frequency);
  if (whole >= static_cast<double>(WEIGHT_LIMIT)) return WEIGHT_LIMIT;
  return static_cast<int64_t>(whole);
}
