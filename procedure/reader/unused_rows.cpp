#include "procedure/reader/unused_rows.h"

#include <algorithm>
#include <string>

#include "support/host/host_access.h"
#include "support/host/host_access_data.h"

namespace {

// The text of each reason, completing "... were not used: ".
const char* const kReasonText[] = {
    "the FREQ value is missing, negative or below 1",
    "a STRATA or TEST value is missing",
    "the upper bound is missing and the lower bound is missing or 0",
    "a bound is negative",
    "the lower bound is infinite",
    "the lower bound is above the upper bound",
};
static_assert(sizeof kReasonText / sizeof kReasonText[0] == static_cast<size_t>(UnusedReason::count_));

}  // namespace

UnusedReason unused_reason_of(TimeFault fault) {
  switch (fault) {
    case TimeFault::no_bounds:
      return UnusedReason::no_bounds;
    case TimeFault::negative:
      return UnusedReason::negative;
    case TimeFault::infinite_lower:
      return UnusedReason::infinite_lower;
    default:
      return UnusedReason::lower_above_upper;
  }
}

void UnusedRows::add(UnusedReason reason) {
  const auto k = static_cast<size_t>(reason);
  if (keeps_line(reason)) {
    int64_t line = 0;
    if (host_ds_query(data_set_, HOST_DS_ITEM_CURRENT_LINE, &line) != 0) line = 0;
    lines_[k][static_cast<size_t>(counts_[k])] = line;
  }
  ++counts_[k];
}

void UnusedRows::report() const {
  // " of LIB.NAME", when the host names the data set.
  HostCountedText name{};
  std::string of;
  if (host_ds_query(data_set_, HOST_DS_ITEM_NAME, &name) == 0 && name.length > 0)
    of = " of " + std::string(name.text, static_cast<size_t>(std::min<int>(name.length, sizeof name.text)));
  for (size_t k = 0; k < kReasons; ++k) {
    const int64_t n = counts_[k];
    if (n == 0) continue;
    // The file's lines of the first few, when the host knows them.
    std::string lines;
    const int64_t shown = n < kLinesShown ? n : kLinesShown;
    for (int64_t i = 0; i < shown && lines_[k][static_cast<size_t>(i)] > 0; ++i)
      lines += (i == 0 ? "" : ", ") + std::to_string(lines_[k][static_cast<size_t>(i)]);
    if (!lines.empty()) lines = " (line" + std::string(shown > 1 ? "s " : " ") + lines + (n > shown ? ", ...)" : ")");
    host_log_printf("%%3z%lld observation%s%s %s not used: %s%s.", static_cast<long long>(n), n == 1 ? "" : "s",
                    of.c_str(), n == 1 ? "was" : "were", kReasonText[k], lines.c_str());
  }
}
