/*
 * Gathers infinite TEST and STRATA values during a pass and turns them into warnings afterwards.
 * The check defined here reads the current observation's values from the host and hands them to
 * the template check, which tries count_again first and calls first_seen only when no entry
 * matches. Both work on seen_, which report reads without clearing, so each BY group needs its own
 * object.
 */
#include "procedure/reader/infinite_grouping.h"

#include <cmath>

#include "hostif/message_ids.h"
#include "hostif/services/message_args.h"
#include "procedure/proc_state.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"

namespace {

// The value of a numeric variable in the current observation, or 0 (no
// infinity) for a character one.
double numeric_value(const StepOptions* options, int32_t variable) {
  double v = 0.0;
  // A failed read also yields 0, so it is never counted as infinite.
  return host_get_num_value(options->input, variable, &v) == 0 ? v : 0.0;
}

}  // namespace

bool InfiniteGroupingValues::count_again(int32_t variable, bool test) {
  for (Seen& s : seen_) {
    // The role is part of the key: a variable used in both TEST and STRATA gets two entries.
    if (s.variable == variable && s.test == test) {
      ++s.count;
      return true;
    }
  }
  return false;
}

void InfiniteGroupingValues::first_seen(const StepOptions* options, int32_t variable, bool test, double value) {
  HostCountedText place{};
  host_ds_query(options->input, HOST_DS_ITEM_PLACE, &place);
  seen_.push_back({variable, test, value, std::string(place.text, static_cast<size_t>(place.length)), 1});
}

void InfiniteGroupingValues::check(const StepOptions* options) {
  // Only the first TEST variable groups the observations.
  constexpr int kOnStack = 16;
  const int n = (options->n_test > 0 ? 1 : 0) + options->n_strata;
  double on_stack[kOnStack];
  // With n_test = 3 and n_strata = 16, n is 17 and the heap is used; up to 16 values stay on the
  // stack.
  std::vector<double> on_heap(n > kOnStack ? static_cast<size_t>(n) : 0);
  double* values = n > kOnStack ? on_heap.data() : on_stack;
  int k = 0;
  if (options->n_test > 0) values[k++] = numeric_value(options, options->test_vars[0]);
  for (int j = 0; j < options->n_strata; ++j) values[k++] = numeric_value(options, options->strata_vars[j]);
  check(options, values, [] {});
}

void InfiniteGroupingValues::report(const StepOptions* options) const {
  for (const Seen& s : seen_) {
    HostVarInfo* info = nullptr;
    const bool named = host_var_info(options->input, s.variable, &info) == 0 && info != nullptr;
    HostMsgArg args[6] = {host_arg_text(s.place.c_str(), static_cast<int32_t>(s.place.size())),
                          host_arg_text(s.test ? "TEST" : "STRATA"),
                          named ? host_arg_text(info->name, info->name_length) : host_arg_text("?"),
                          host_arg_text(s.first > 0 ? "Inf" : "-Inf"),
                          host_arg_int(s.count),
                          host_arg_text(s.count == 1 ? "observation has" : "observations have")};
    host_message(MSGSET_PROC, MSG_INFINITE_GROUPING_VALUE, args, 6);
  }
}
