// TEST and STRATA values that are infinite. The design reads every value
// whose exponent bits are all set as missing, Inf and -Inf among them, so
// an observation with one has no group (or the missing group, under
// MISSING). The reader says so: one WARNING per variable and BY group,
// naming the first such observation's file and line, its value, and how
// many there were.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "procedure/proc_state.h"

class InfiniteGroupingValues {
 public:
  // Looks at the grouping values of the current observation.
  void check(const StepOptions* options);
  // The same with the values given: the first TEST variable's (when there
  // is one), then the STRATA variables' (0 for a character variable).
  // make_current() makes the observation current before its place is asked
  // for (only for the first infinite value of a variable).
  template <class MakeCurrent>
  void check(const StepOptions* options, const double* values, MakeCurrent&& make_current) {
    const int n = (options->n_test > 0 ? 1 : 0) + options->n_strata;
    for (int j = 0; j < n; ++j) {
      if (!std::isinf(values[j])) continue;
      const bool test = options->n_test > 0 && j == 0;
      const int32_t variable = test ? options->test_vars[0] : options->strata_vars[j - (options->n_test > 0 ? 1 : 0)];
      if (!count_again(variable, test)) {
        make_current();
        first_seen(options, variable, test, values[j]);
      }
    }
  }
  // Writes the warnings of the group's pass.
  void report(const StepOptions* options) const;

 private:
  // Counts one more infinite value of a variable already seen; false when it
  // is the variable's first.
  bool count_again(int32_t variable, bool test);
  // Keeps the first infinite value of a variable and the current
  // observation's place.
  void first_seen(const StepOptions* options, int32_t variable, bool test, double value);

  struct Seen {
    int32_t variable;   // the variable's number
    bool test;          // TEST, else STRATA
    double first;       // the first infinite value
    std::string place;  // where it stands
    int64_t count;      // observations with an infinite value
  };
  std::vector<Seen> seen_;
};
