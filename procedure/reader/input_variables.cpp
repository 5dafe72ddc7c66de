// Once per step: the design over the input data set (no continuous
// variables, the CLASS list of the procedure statement, the TIME statement's
// empty effect list), its LevelContext, the two TIME variables as the
// context's extra values, the FREQ variable as its frequency entry, and the
// host information of every TIME, STRATA, TEST and FREQ variable.
#include "design/access/level_context.h"
#include "hostif/statement.h"
#include "procedure/proc_state.h"
#include "procedure/reader/reader_internal.h"
#include "procedure/step_routines.h"
#include "support/host/host_access_data.h"

namespace {

// design_build's arguments: continuous list = entry 1 and CLASS list =
// entry 2 of the procedure statement, effect list = entry 3 of the TIME
// statement, intercept kept, full-rank coding.
constexpr int kContinuousList = 1;
constexpr int kClassList = 2;
constexpr int kEffectList = 3;
// TIME statement entries of the left and the right boundary.
constexpr int kTimeLeftEntry = 1;
constexpr int kTimeRightEntry = 2;

// The variable number of a single-variable entry, or 0 when it has none.
int32_t entry_variable(const StatementNode* node, int k) {
  const OptionEntry* e = statement_entry(node, k);
  if (e == nullptr || e->count <= 0 || e->items == nullptr) return 0;
  return static_cast<const int32_t*>(e->items)[0];
}

// The host information of variable `number`, with its number stored in it.
HostVarInfo* variable_info(HostDataSet* ds, int32_t number) {
  HostVarInfo* info = nullptr;
  if (host_var_info(ds, number, &info) != 0 || info == nullptr) return nullptr;
  info->number = number;
  return info;
}

// A TIME or FREQ variable must be numeric: a character variable has no
// numeric value to read, and every observation would silently look exact.
bool require_numeric(const HostVarInfo* info, const char* role) {
  if (info == nullptr || info->type != HOST_VAR_CHARACTER) return true;
  HostMsgArg args[2] = {host_arg_text(role), host_arg_text(info->name, info->name_length)};
  host_message(MSGSET_PROC, MSG_VARIABLE_NOT_NUMERIC, args, 2);
  return false;
}

void design_records(ProcState* state) {
  HostPool* pool = g_host->general_pool;
  auto* context = reader_alloc<LevelContext>(pool, 1, READER_STEP_BLOCK);
  auto* design = reader_alloc<ModelDesign>(pool, 1, READER_STEP_BLOCK);
  auto* input = reader_alloc<DesignInput>(pool, 1, READER_STEP_BLOCK);
  context->design = design;
  context->input = input;
  input->data_set = state->input;
  input->pool = pool;
  design->flags = static_cast<uint8_t>((design->flags & ~DESIGN_REDUCED_RANK) | DESIGN_RAW_CONTINUOUS);
  design->proc_state = state;
  state->level_context = context;
}

}  // namespace

int prepare_input_variables(ProcState* state) {
  design_records(state);
  LevelContext* context = state->level_context;
  HostPool* pool = g_host->general_pool;
  if (design_build(context->design, state->input, kContinuousList, kClassList, state->time_statement, kEffectList, 0,
                   0) != 0) {
    // The design library has said why; no BY group can be read.
    proc_raise_rc(state, STEP_RC_INVALID);
    host_step_exit(STEP_RC_INVALID, 0);
    state->level_context = nullptr;
    return STEP_RC_INVALID;
  }

  // The TIME variables: the extra values returned with every observation.
  context->extra_count = 2;
  context->extra_vars = reader_alloc<DesignVariable>(pool, 2, READER_GROUP_BLOCK);
  int next = 0;
  if (int32_t left = entry_variable(state->time_statement, kTimeLeftEntry); left != 0) {
    context->extra_vars[next].info = variable_info(state->input, left);
    host_declare_vars(state->input, HOST_DECLARE_READ, &left, 1);
    state->time_left_info = context->extra_vars[next++].info;
  }
  if (int32_t right = entry_variable(state->time_statement, kTimeRightEntry); right != 0) {
    context->extra_vars[next].info = variable_info(state->input, right);
    state->time_right_info = context->extra_vars[next].info;
  }

  // The FREQ variable: the context's frequency entry.
  if (state->n_freq > 0 && state->freq_vars != nullptr) {
    context->freq_var = reader_alloc<DesignVariable>(pool, 1, READER_GROUP_BLOCK);
    context->freq_var->info = variable_info(state->input, state->freq_vars[0]);
    state->freq_info = context->freq_var->info;
  }

  // The grouping variables' information.
  state->strata_info = reader_alloc<HostVarInfo*>(pool, state->n_strata, READER_STEP_BLOCK);
  for (int j = 0; j < state->n_strata; ++j) state->strata_info[j] = variable_info(state->input, state->strata_vars[j]);
  state->test_info = reader_alloc<HostVarInfo*>(pool, state->n_test, READER_STEP_BLOCK);
  for (int j = 0; j < state->n_test; ++j) state->test_info[j] = variable_info(state->input, state->test_vars[j]);

  // A TIME or FREQ variable without numeric values refuses the step; no
  // BY group is read after a refusal.
  bool numeric = require_numeric(state->time_left_info, "TIME");
  numeric = require_numeric(state->time_right_info, "TIME") && numeric;
  numeric = require_numeric(state->freq_info, "FREQ") && numeric;
  if (!numeric) {
    proc_raise_rc(state, STEP_RC_INVALID);
    host_step_exit(STEP_RC_INVALID, 0);
    state->level_context = nullptr;
    return STEP_RC_INVALID;
  }
  return 0;
}
