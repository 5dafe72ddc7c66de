// TEST and STRATA values that are infinite. The design reads every value
// whose exponent bits are all set as missing, Inf and -Inf among them, so
// an observation with one has no group (or the missing group, under
// MISSING). The reader says so: one WARNING per variable and BY group,
// naming the first such observation's file and line, its value, and how
// many there were.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct StepOptions;

class InfiniteGroupingValues {
 public:
  // Looks at the grouping values of the current observation.
  void check(const StepOptions* options);
  // Writes the warnings of the group's pass.
  void report(const StepOptions* options) const;

 private:
  struct Seen {
    int32_t variable;   // the variable's number
    bool test;          // TEST, else STRATA
    double first;       // the first infinite value
    std::string place;  // where it stands
    int64_t count;      // observations with an infinite value
  };
  std::vector<Seen> seen_;
};
