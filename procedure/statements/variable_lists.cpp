// The variable lists that the STRATA, FREQ, BY and CLASS statements put in
// the procedure statement's node.
#include <string>

#include "hostif/message_ids.h"
#include "procedure/proc_state.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_steps.h"
#include "procedure/statements/statement_support.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"

namespace {

// Count (i16) and variable numbers of a variable-list entry.
void take_list(StatementNode* node, int k, int16_t* count, int32_t** numbers) {
  OptionEntry* e = statement_entry(node, k);
  int n = entry_count(e);
  // The parser bounds its lists far below this; a longer one is cut so the
  // 16-bit count never wraps.
  if (n > INT16_MAX) n = INT16_MAX;
  *count = static_cast<int16_t>(n);
  *numbers = n > 0 ? static_cast<int32_t*>(e->items) : nullptr;
}

// "a b c": the names of the listed variables of the input data set.
std::string variable_names(HostDataSet* ds, const int32_t* numbers, int count) {
  std::string names;
  for (int i = 0; i < count; ++i) {
    HostVarInfo* info = nullptr;
    if (!names.empty()) names += ' ';
    if (ds && host_var_info(ds, numbers[i], &info) == 0 && info)
      names.append(info->name, static_cast<size_t>(info->name_length));
    else names += "#" + std::to_string(numbers[i]);
  }
  return names;
}
}  // namespace

void read_variable_lists(ProcState* state) {
  StatementNode* proc = state->proc_statement;
  take_list(proc, PROC_ENTRY_BY, &state->n_by, &state->by_vars);
  take_list(proc, PROC_ENTRY_CLASS, &state->n_class, &state->class_vars);
  if (state->n_class > 0) {
    // Grouping goes through TEST and STRATA; the CLASS statement's options
    // still apply to their levels under MISSING.
    std::string names = variable_names(state->input, state->class_vars, state->n_class);
    HostMsgArg arg = host_arg_text(names.c_str(), static_cast<int32_t>(names.size()));
    proc_refuse(state, MSG_CLASS_NOT_ALLOWED, STEP_RC_INVALID, &arg, 1);
  }
  take_list(proc, PROC_ENTRY_STRATA, &state->n_strata, &state->strata_vars);
  take_list(proc, PROC_ENTRY_FREQ, &state->n_freq, &state->freq_vars);
}
