// The TEST statement: its variable, the test switches, the weight with its
// name, and the pairwise-comparison request of DIFF and ADJUST=.
#include <cstdint>
#include <cstring>
#include <limits>

#include "hostif/message_ids.h"
#include "procedure/proc_state.h"
#include "procedure/statements/multiple_comparison_request.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_steps.h"
#include "procedure/statements/statement_support.h"
#include "support/host/host_access.h"
#include "hostif/missing_value.h"
#include "support/host/host_access_parser.h"
#include "support/text/padded_text.h"

namespace {

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

// Defaults of the request.
constexpr double kDefaultAcc = 0.005;
constexpr double kDefaultEps = 0.01;
constexpr int32_t kDefaultTimeinc = 30;
constexpr int32_t kDefaultLogicalCount = -1;
constexpr int32_t kDefaultStepdownMaxtime = 60;

// Fleming-Harrington weight S^p (1 - S)^q: p defaults to 1 and q to 0, the
// log-rank-like member of the family.
constexpr double kDefaultFlemingP = 1.0;
constexpr double kDefaultFlemingQ = 0.0;

constexpr const char* kWeightNames[] = {"SUN", "FINKELSTEIN", "FAY"};

void read_weight(ProcState* state, const StatementNode* test) {
  double w = option_number(test, TEST_ENTRY_WEIGHT, double{WEIGHT_SUN});
  state->weight = (w >= double{WEIGHT_SUN} && w <= double{WEIGHT_FLEMING}) ? static_cast<int32_t>(w) : WEIGHT_SUN;
  std::memset(state->weight_name, 0, sizeof state->weight_name);
  if (state->weight == WEIGHT_FLEMING) {
    state->fh_q = option_number(test, TEST_ENTRY_FH_Q, kDefaultFlemingQ);
    state->fh_p = option_number(test, TEST_ENTRY_FH_P, kDefaultFlemingP);
    int n = host_snprintf(state->weight_name, sizeof state->weight_name, "FLEMING-HARRINGTON(%g, %g)", state->fh_p,
                          state->fh_q);
    if (n < 0) n = 0;
    if (n >= static_cast<int>(sizeof state->weight_name)) n = static_cast<int>(sizeof state->weight_name) - 1;
    state->weight_name_length = n;
  } else {
    const char* name = kWeightNames[state->weight];
    state->weight_name_length = static_cast<int32_t>(std::strlen(name));
    std::memcpy(state->weight_name, name, static_cast<size_t>(state->weight_name_length));
  }
}

// Adjustment code and family from DIFF[=ALL|CONTROL] and ADJUST=.
void choose_family(ProcState* state, MultipleComparisonRequest* r, bool diff, int diff_code, int adjust) {
  r->adjustment = ADJUST_FAMILY;
  r->family = FAMILY_ALL_PAIRS;
  if (diff && diff_code != 0) {
    // DIFF=ALL or DIFF=CONTROL fixes the family; TUKEY and DUNNETT must agree.
    r->family = diff_code;
    if (adjust == ADJUST_CODE_TUKEY || adjust == ADJUST_CODE_DUNNETT) {
      int32_t wanted = adjust == ADJUST_CODE_TUKEY ? FAMILY_ALL_PAIRS : FAMILY_CONTROL;
      if (r->family != wanted) proc_refuse(state, MSG_ADJUST_NEEDS_FAMILY, STEP_RC_INVALID);
    } else if (adjust != 0) {
      r->adjustment = adjust;
    }
    return;
  }
  // DIFF without a family, or ADJUST= alone: the adjustment decides.
  if (adjust == ADJUST_CODE_DUNNETT) r->family = FAMILY_CONTROL;
  else if (adjust != 0 && adjust != ADJUST_CODE_TUKEY) r->adjustment = adjust;
}

void read_simulation(ProcState* state, MultipleComparisonRequest* r, const StatementNode* test) {
  r->acc = option_number(test, TEST_ENTRY_ACC, kDefaultAcc);
  r->eps = option_number(test, TEST_ENTRY_EPS, kDefaultEps);
  r->nsamp = option_number(test, TEST_ENTRY_NSAMP, 0.0);
  option_int32(state, test, TEST_ENTRY_TIMEINC, kDefaultTimeinc, "TIMEINC=", kI32Min, kI32Max, &r->timeinc);
  r->simulate_report = statement_flag(test, TEST_FLAG_SIM_REPORT) ? 1 : 0;
  option_int32(state, test, TEST_ENTRY_SIM_SEED, 0, "SEED=", kI32Min, kI32Max, &r->seed);
  r->alpha = option_number(test, TEST_ENTRY_SIM_ALPHA, state->alpha);
  if (is_host_missing(r->alpha)) r->alpha = state->alpha;
}

void read_control(ProcState* state, MultipleComparisonRequest* r, StatementNode* test) {
  const OptionEntry* kind = statement_entry(test, TEST_ENTRY_CONTROL);
  int code = first_code(kind);
  if (code == 0) return;
  r->control_kind = code;
  if (code != CONTROL_QUOTED) return;
  const OptionEntry* levels = statement_entry(test, TEST_ENTRY_CONTROL_LEVELS);
  const void* list = levels ? levels->items : nullptr;
  int n = host_list_count(list);
  if (n != 1) {
    proc_refuse(state, MSG_ONE_CONTROL_LEVEL, STEP_RC_INVALID);
    return;
  }
  auto* entries = static_cast<ControlLevelText*>(
      host_pool_alloc(g_host->parse_pool, sizeof(ControlLevelText) * static_cast<size_t>(n), HOST_BLOCK_ZEROED));
  if (!entries) {
    proc_refuse(state, 0, STEP_RC_NO_MEMORY);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const char* text = nullptr;
    int32_t length = 0;
    host_list_item_text(list, i, &text, &length);
    int trimmed = 0, start = 0;
    // Measured only ('N' leaves the text where it is).
    justify_text(const_cast<char*>(text), length, 'N', &trimmed, &start);
    entries[i].text = text ? text + start : text;
    entries[i].length = static_cast<int16_t>(trimmed);
  }
  r->control_count = n;
  r->control_levels = entries;
}

void read_stepdown(ProcState* state, MultipleComparisonRequest* r, const StatementNode* test) {
  if (statement_flag(test, TEST_FLAG_STEPDOWN)) {
    r->stepdown_type = statement_flag(test, TEST_FLAG_LOGICAL) ? STEPDOWN_LOGICAL : STEPDOWN_FREE;
    r->stepdown_report = statement_flag(test, TEST_FLAG_STEPDOWN_REPORT) ? 1 : 0;
  }
  option_int32(state, test, TEST_ENTRY_LOGICAL, kDefaultLogicalCount, "TYPE=LOGICAL", kI32Min, kI32Max,
               &r->logical_count);
  option_int32(state, test, TEST_ENTRY_ORDER, 0, "ORDER=", kI32Min, kI32Max, &r->order);
  option_int32(state, test, TEST_ENTRY_STEPDOWN_MAXTIME, kDefaultStepdownMaxtime, "MAXTIME=", kI32Min, kI32Max,
               &r->stepdown_maxtime);
}

void read_comparison_request(ProcState* state, StatementNode* test) {
  bool diff = statement_flag(test, TEST_FLAG_DIFF);
  int adjust = first_code(statement_entry(test, TEST_ENTRY_ADJUST));
  if (!diff && adjust == 0) return;
  auto* r = static_cast<MultipleComparisonRequest*>(
      host_pool_alloc(g_host->parse_pool, sizeof(MultipleComparisonRequest), HOST_BLOCK_ZEROED));
  if (!r) {
    proc_refuse(state, 0, STEP_RC_NO_MEMORY);
    return;
  }
  *r = MultipleComparisonRequest{};
  state->mc_request = r;
  choose_family(state, r, diff, first_code(statement_entry(test, TEST_ENTRY_DIFF)), adjust);
  if (r->adjustment == ADJUST_SIMULATE) read_simulation(state, r, test);
  read_control(state, r, test);
  read_stepdown(state, r, test);
}
}  // namespace

void read_test_statement(ProcState* state, StatementNode* test) {
  OptionEntry* vars = statement_entry(test, TEST_ENTRY_VARIABLES);
  int n = entry_count(vars);
  state->n_test = static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : n);
  state->test_vars = n > 0 ? static_cast<int32_t*>(vars->items) : nullptr;
  if (n > 1) {
    // Only the first variable is used, as the message says.
    proc_message(MSG_ONE_TEST_VARIABLE);
    state->n_test = 1;
  }

  state->notest = statement_flag(test, TEST_FLAG_NOTEST);
  state->nodetail = statement_flag(test, TEST_FLAG_NODETAIL);
  read_weight(state, test);
  state->test_without_draws = 0;
  state->trend = statement_flag(test, TEST_FLAG_TREND);
  read_comparison_request(state, test);
}
