// interpret_statements: has the host parser read the step's statements with
// the procedure's grammar and turns the statement list into ProcState.
#include <cstring>

#include "design/model_stmt/model_statement.h"
#include "procedure/grammar/grammar_descriptor.h"
#include "procedure/proc_state.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_steps.h"
#include "procedure/step_routines.h"
#include "support/host/host_access.h"
#include "support/statements/parse_context.h"

namespace {
// Sizes of the model-statement state the CLASS statement's action uses.
constexpr int kModelNameLimit = 20;
constexpr int kModelListSelector = 1;
// Position of the procedure's hooks in its hook block.
constexpr int kProcedureHookEntry = 1;
// The observer of the interpreted state; none in a production run.
InterpretedStateObserver g_interpreted_state_observer = nullptr;
}  // namespace

void set_interpreted_state_observer(InterpretedStateObserver observer) { g_interpreted_state_observer = observer; }

int interpret_statements(ProcState* state) {
  ParseContext* pc = current_parse_context();
  // The procedure's statement hooks use this field as their error word.
  pc->current_hook_frame = nullptr;
  model_stmt_state_create(kModelNameLimit, kModelListSelector);

  g_host->step->procedure->proc_state = state;
  host_register_cleanup(on_step_cleanup);

  // The hook block lives in the parse pool: the parser may keep it for the
  // whole step.
  auto* hooks = static_cast<StatementHookBlock*>(
      host_pool_alloc(g_host->parse_pool, sizeof(StatementHookBlock), HOST_BLOCK_ZEROED));
  if (!hooks) {
    proc_raise_rc(state, STEP_RC_NO_MEMORY);
    host_step_exit(STEP_RC_NO_MEMORY, 0);
    return 0;
  }
  std::memset(hooks, 0, sizeof *hooks);
  hooks->entry[kProcedureHookEntry].first = on_statement_end;
  hooks->entry[kProcedureHookEntry].second = on_statement_start;
  pc->proc_state = state;

  read_statements(state, build_grammar_descriptor(), hooks, nullptr);

  // After the parse: a syntax error ends the step with 3000 (the parser's
  // own status when no statement hook recorded the error).
  StatementNode* list = pc->statements;
  bool error_word = pc->current_hook_frame != nullptr;
  if (!list || pc->status != 0) {
    int code = error_word ? static_cast<int>(STEP_RC_SYNTAX) : pc->status;
    proc_raise_rc(state, code);
    host_step_exit(code, 0);
    if (!list) return 0;
  } else if (error_word) {
    proc_raise_rc(state, STEP_RC_SYNTAX);
    host_step_exit(STEP_RC_SYNTAX, 0);
  }
  if (!list->next) {
    // Nothing but the procedure statement: the step has nothing to do.
    proc_raise_rc(state, pc->status);
    host_step_exit(pc->status, 0);
  }

  // The procedure statement's switches.
  StatementNode* proc = list;
  state->proc_statement = proc;
  state->printing = !statement_flag(proc, PROC_FLAG_NOPRINT);
  state->ithistory = statement_flag(proc, PROC_FLAG_ITHISTORY);
  state->showti = statement_flag(proc, PROC_FLAG_SHOWTI);
  state->boot = statement_flag(proc, PROC_FLAG_BOOT);
  state->notable = statement_flag(proc, PROC_FLAG_NOTABLE);
  state->nosummary = statement_flag(proc, PROC_FLAG_NOSUMMARY);
  state->imputation = statement_flag(proc, PROC_FLAG_IMPUTATION);
  state->missing = statement_flag(proc, PROC_FLAG_MISSING) ? 1 : 0;

  read_input_data_set(state);
  read_variable_lists(state);
  read_procedure_options(state);
  read_plot_options(state);
  read_time_and_test_statements(state);
  declare_output_data_sets(state);
  load_row_store(state);
  if (g_interpreted_state_observer) g_interpreted_state_observer(state);
  return 0;
}
