// The HAZARD request of PLOTS=: grid sizes, the bandwidth list or range,
// the estimation grid's ends, the kernel, the cross-validation settings and
// the bandwidth mode that follows from them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "hostif/message_ids.h"
#include "public/hazard_options.h"
#include "procedure/proc_state.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_support.h"
#include "support/glue/host_glue.h"
#include "support/host/host_access.h"
#include "hostif/missing_value.h"

namespace {

constexpr int kListModeNumbers = 4;
constexpr int32_t kSamplingLeaveOne = 1;
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();

// A count option that must be at least 2 (HGRID=, CVGRID=, CVFOLD=), named
// as the user wrote it: a value below 2 that fits the field gets message 420
// and stays as given (the caller may replace it); any other value outside 2
// .. 2147483647 is out of range, with that range in the message, and the
// option keeps its default. Step code 2000 either way. True when the value
// is below 2.
bool read_count_at_least_2(ProcState* state, StatementNode* node, int entry, int32_t fallback, const char* option,
                           int32_t* out) {
  const double t = option_given(node, entry) ? std::trunc(option_number(node, entry, 0.0)) : fallback;
  if (t >= static_cast<double>(kI32Min) && t < 2) {
    *out = static_cast<int32_t>(t);
    HostMsgArg arg = host_arg_text(option);
    proc_refuse(state, MSG_AT_LEAST_2, STEP_RC_INVALID, &arg, 1);
    return true;
  }
  option_int32(state, node, entry, fallback, option, 2, kI32Max, out);
  return false;
}

// BANDWIDTH= v1 v2 ...: sorted ascending and made distinct in place (the
// values themselves never change), then only the positive ones are used.
void read_bandwidth_list(ProcState* state, HazardOptions* h, OptionEntry* e) {
  int n = e->items ? e->count : 0;
  if (n < 1) {
    proc_refuse(state, MSG_BANDWIDTH_LIST_EMPTY, STEP_RC_INVALID);
    return;
  }
  double* v = static_cast<double*>(e->items);
  if (!std::is_sorted(v, v + n, [](double a, double b) { return a <= b; })) {
    std::sort(v, v + n);
    n = static_cast<int>(std::unique(v, v + n) - v);
    e->count = n;
  }
  if (v[0] < 0.0) proc_refuse(state, MSG_BANDWIDTH_NEGATIVE, STEP_RC_SYNTAX);
  else if (v[0] == 0.0) proc_message(MSG_BANDWIDTH_ZERO);
  int first = 0;
  while (first < n && !(v[first] > 0.0)) ++first;
  if (first == n) {
    proc_refuse(state, MSG_NO_POSITIVE_BANDWIDTH, STEP_RC_VALUE_IGNORED);
    return;
  }
  h->bandwidths = v + first;
  h->bandwidth_count = n - first;
}

// BANDWIDTH=RANGE(a, b).
void read_bandwidth_range(ProcState* state, HazardOptions* h, double a, double b) {
  h->range_lower = a;
  h->range_upper = b;
  bool ignored = false;
  if (!(a > 0.0)) {
    proc_refuse(state, MSG_RANGE_LOWER_NOT_POSITIVE, STEP_RC_VALUE_IGNORED);
    ignored = true;
  }
  if (!(b > 0.0)) {
    proc_refuse(state, MSG_RANGE_UPPER_NOT_POSITIVE, STEP_RC_VALUE_IGNORED);
    ignored = true;
  }
  if (a == b) {
    if (a > 0.0) {
      // RANGE(a, a) is the one bandwidth a.
      h->bandwidth_count = 1;
      h->bandwidths = &h->range_lower;
    } else {
      proc_refuse(state, MSG_RANGE_EQUAL_NOT_POSITIVE, STEP_RC_INVALID);
    }
  } else if (a > b) {
    proc_refuse(state, MSG_RANGE_REVERSED, STEP_RC_INVALID);
  }
  if (ignored) {
    // A range with an end at or below 0 would put bandwidths at or below 0
    // on the selection grid: it is dropped, and the bandwidth is selected
    // automatically, as the warning says.
    h->range_lower = ordinary_missing();
    h->range_upper = 0.0;
    h->bandwidth_count = 0;
    h->bandwidths = nullptr;
  }
}

int32_t bandwidth_mode(const HazardOptions* h) {
  if (h->bandwidth_count > 1) return BANDWIDTH_LIST;
  if (h->bandwidth_count == 1) return BANDWIDTH_GIVEN;
  return h->range_upper > 0.0 ? BANDWIDTH_RANGE : BANDWIDTH_AUTO;
}
}  // namespace

void read_hazard_options(ProcState* state, StatementNode* node) {
  auto* h =
      static_cast<HazardOptions*>(host_pool_alloc(g_host->general_pool, sizeof(HazardOptions), HOST_BLOCK_ZEROED));
  if (!h) {
    proc_refuse(state, 0, STEP_RC_NO_MEMORY);
    return;
  }
  *h = HazardOptions{};
  state->hazard = h;

  read_count_at_least_2(state, node, PROC_ENTRY_HGRID, HAZARD_DEFAULT_GRID_POINTS, "HGRID=", &h->grid_points);
  read_count_at_least_2(state, node, PROC_ENTRY_CVGRID, HAZARD_DEFAULT_CV_GRID_POINTS, "CVGRID=", &h->cv_grid_points);

  OptionEntry* list = statement_entry(node, PROC_ENTRY_BANDWIDTHS);
  h->range_lower = ordinary_missing();
  h->range_upper = 0.0;
  if (list && list->list_mode == kListModeNumbers) {
    read_bandwidth_list(state, h, list);
  } else if (option_given(node, PROC_ENTRY_RANGE_LOWER)) {
    read_bandwidth_range(state, h, option_number(node, PROC_ENTRY_RANGE_LOWER, 0.0),
                         option_number(node, PROC_ENTRY_RANGE_UPPER, 0.0));
  }

  h->grid_lower = option_number(node, PROC_ENTRY_GRIDL, ordinary_missing());
  h->grid_upper = option_number(node, PROC_ENTRY_GRIDU, ordinary_missing());
  bool has_lower = option_given(node, PROC_ENTRY_GRIDL), has_upper = option_given(node, PROC_ENTRY_GRIDU);
  if (has_lower && has_upper && !(h->grid_lower < h->grid_upper)) proc_refuse(state, MSG_GRID_ENDS, STEP_RC_INVALID);
  else if (has_upper && !has_lower && h->grid_upper == 0.0) proc_refuse(state, MSG_GRIDU_ZERO, STEP_RC_INVALID);

  double k = option_number(node, PROC_ENTRY_KERNEL, KERNEL_EPANECHNIKOV);
  h->kernel = (k >= KERNEL_EPANECHNIKOV && k <= KERNEL_BIWEIGHT) ? static_cast<int32_t>(k) : KERNEL_EPANECHNIKOV;

  // Cross-validation: leave-one-out, or random subsamples drawn from a seed
  // of their own (published as SYSRANDOM).
  state->leave_one_out = option_number(node, PROC_ENTRY_SAMPLING, 0.0) == kSamplingLeaveOne ? 1 : 0;
  if (!state->leave_one_out) {
    state->subsampling_seed = 0;
    set_random_seed(&state->subsampling_seed, 1);
  }
  // Fewer than two folds leave nothing to validate against.
  if (read_count_at_least_2(state, node, PROC_ENTRY_CVFOLD, HAZARD_DEFAULT_CV_SUBSAMPLES,
                            "CVFOLD=", &state->cv_subsamples))
    state->cv_subsamples = HAZARD_DEFAULT_CV_SUBSAMPLES;

  state->bandwidth_mode = bandwidth_mode(h);

  // NAME= of the hazard plot: kept, no output uses it.
  const OptionEntry* name = statement_entry(node, PROC_ENTRY_HAZARD_NAME);
  if (name && name->given2 && name->items) {
    state->plot_names[3].text = static_cast<const char*>(name->items);
    state->plot_names[3].length = static_cast<int16_t>(name->count);
  }
}
