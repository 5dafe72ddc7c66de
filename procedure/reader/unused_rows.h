// The observations of a BY group that are not used, counted by reason with
// the data file's lines of the first few, and reported in the log after the
// group's pass: one NOTE per reason, so that no row disappears without a
// word. (A NOTE: such rows carry no usable time, and data that hold them
// are not in error.)
#pragma once
#include <array>
#include <cstdint>

#include "procedure/reader/time_classification.h"

struct HostDataSet;

enum class UnusedReason {
  frequency,          // the FREQ value is missing, negative or below 1
  grouping_missing,   // a STRATA or TEST value is missing (no level)
  no_bounds,          // no bound: the upper one missing, the lower one missing or 0
  negative,           // a bound below 0
  infinite_lower,     // the lower bound is +infinity
  lower_above_upper,  // the lower bound above the upper one
  count_
};

// The reason of a row that its time boundaries leave unused.
UnusedReason unused_reason_of(TimeFault fault);

class UnusedRows {
 public:
  // Lines kept per reason.
  static constexpr int kLinesShown = 5;

  explicit UnusedRows(HostDataSet* data_set) : data_set_(data_set) {}
  // Counts the current observation of the data set under `reason`.
  void add(UnusedReason reason);
  // Whether add(reason) would ask for the current observation's line: a
  // reader that has not made the observation current does so first.
  bool keeps_line(UnusedReason reason) const { return counts_[static_cast<size_t>(reason)] < kLinesShown; }
  // One NOTE per reason met.
  void report() const;

 private:
  static constexpr size_t kReasons = static_cast<size_t>(UnusedReason::count_);
  HostDataSet* data_set_;
  std::array<int64_t, kReasons> counts_{};
  std::array<std::array<int64_t, kLinesShown>, kReasons> lines_{};
};
