// Loads the row-container extension that holds each BY group's observations.
#include "procedure/proc_state.h"
#include "procedure/statements/statement_steps.h"
#include "support/host/host_access.h"
#include "support/host/host_access_kernel.h"

void load_row_store(ProcState* state) {
  static constexpr char16_t kName[] = u"vqrowstore";
  constexpr size_t kUnits = sizeof kName / sizeof kName[0] - 1;
  state->rowstore = kernel_load_extension(kName, kUnits);
  if (!state->rowstore) {
    host_log_printf("%%3zProblem loading vq-extension vqrowstore.");
    proc_raise_rc(state, STEP_RC_NO_EXTENSION);
    host_step_exit(STEP_RC_NO_EXTENSION, 0);
  }
}
