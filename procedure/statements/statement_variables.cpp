// The checks between the variables of the statements: the TIME statement's
// two variables, the positions of the TEST and STRATA variables in the CLASS
// list and in the design's CLASS table, and the variables that must not be
// CLASS variables.
#include <cstdint>

#include "hostif/message_ids.h"
#include "procedure/proc_state.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_steps.h"
#include "procedure/statements/statement_support.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"

namespace {

// Position of `var` in the CLASS list, or -1.
int32_t class_position(const StepOptions* s, int32_t var) {
  for (int i = 0; i < s->n_class; ++i)
    if (s->class_vars[i] == var) return i;
  return -1;
}

int32_t* new_i32_array(int n) {
  if (n <= 0) return nullptr;
  return static_cast<int32_t*>(
      host_pool_alloc(g_host->general_pool, sizeof(int32_t) * static_cast<size_t>(n), HOST_BLOCK_ZEROED));
}

// For each listed variable: its host information, its CLASS-list position
// and its position in the design's CLASS table (after the CLASS variables,
// counted by *outside for variables not in the list).
void place(const StepOptions* s, const int32_t* vars, int n, int32_t* class_pos, int32_t* design_pos, int32_t* outside,
           int32_t* running) {
  for (int i = 0; i < n; ++i) {
    HostVarInfo* info = nullptr;
    host_var_info(s->input, vars[i], &info);
    int32_t p = class_position(s, vars[i]);
    class_pos[i] = p;
    if (p >= 0) {
      design_pos[i] = p;
    } else {
      design_pos[i] = s->n_class + (*running)++;
      ++*outside;
    }
  }
}

const OptionEntry* time_variable(const StepOptions* s, int k) {
  const OptionEntry* e = statement_entry(s->time_statement, k);
  return entry_count(e) > 0 ? e : nullptr;
}
}  // namespace

void check_statement_variables(ProcState* s) {
  const OptionEntry* left = nullptr;
  const OptionEntry* right = nullptr;
  if (s->time_statement) {
    left = time_variable(s, TIME_ENTRY_LEFT);
    right = time_variable(s, TIME_ENTRY_RIGHT);
    if (!left || !right) proc_refuse(s, MSG_TIME_NEEDS_TWO, STEP_RC_INVALID);
  }

  HostRowReader* reader = nullptr;
  if (s->input) host_row_reader_create(s->input, 1, &reader);

  s->test_class_pos = new_i32_array(s->n_test);
  s->test_design_pos = new_i32_array(s->n_test);
  s->strata_class_pos = new_i32_array(s->n_strata);
  s->strata_design_pos = new_i32_array(s->n_strata);
  if ((s->n_test > 0 && (!s->test_class_pos || !s->test_design_pos)) ||
      (s->n_strata > 0 && (!s->strata_class_pos || !s->strata_design_pos))) {
    proc_refuse(s, 0, STEP_RC_NO_MEMORY);
    return;
  }
  // TEST variables take the running counts first, STRATA variables follow.
  int32_t running = 0;
  s->test_not_class = s->strata_not_class = 0;
  place(s, s->test_vars, s->n_test, s->test_class_pos, s->test_design_pos, &s->test_not_class, &running);
  place(s, s->strata_vars, s->n_strata, s->strata_class_pos, s->strata_design_pos, &s->strata_not_class, &running);

  bool shared = false;
  for (int i = 0; i < s->n_test; ++i)
    for (int j = 0; j < s->n_strata; ++j)
      if (s->test_vars[i] == s->strata_vars[j]) shared = true;
  if (shared) proc_refuse(s, MSG_TEST_IS_STRATA, STEP_RC_INVALID);

  // A STRATA variable listed twice would cross with itself: strata named
  // twice by one value and an OUTSURV= data set with two columns of one name.
  for (int i = 0; i < s->n_strata; ++i) {
    bool repeated = false;
    for (int j = 0; j < i; ++j) repeated = repeated || s->strata_vars[j] == s->strata_vars[i];
    if (!repeated) continue;
    HostVarInfo* info = nullptr;
    host_var_info(s->input, s->strata_vars[i], &info);
    HostMsgArg name = info ? host_arg_text(info->name, info->name_length) : host_arg_text("?");
    proc_refuse(s, MSG_STRATA_REPEATED, STEP_RC_INVALID, &name, 1);
    break;
  }

  if (s->n_freq > 0 && class_position(s, s->freq_vars[0]) >= 0) proc_refuse(s, MSG_FREQ_IS_CLASS, STEP_RC_INVALID);
  auto first_var = [](const OptionEntry* e) { return static_cast<const int32_t*>(e->items)[0]; };
  if ((left && class_position(s, first_var(left)) >= 0) || (right && class_position(s, first_var(right)) >= 0))
    proc_refuse(s, MSG_TIME_IS_CLASS, STEP_RC_INVALID);

  if (reader) {
    host_row_layout_end(reader);
    // Nothing is read through it and nothing else holds it.
    host_row_reader_release(reader);
  }
}
