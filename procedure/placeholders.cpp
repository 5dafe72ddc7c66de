// Stand-ins for the parts of the step that are not built yet. Each one says
// in the log that its part is not available and lets the step go on; each is
// weak, so the real routine replaces it as soon as it is linked in, and the
// stand-in is then deleted from this file.
#include <cstdint>

#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "support/host_access.h"

namespace {
void not_available(const char* what) {
  host_log_printf("%%3z%s is not available in this build.", what);
}
}  // namespace

__attribute__((weak)) int set_random_seed(int32_t*, int) { return 0; }

__attribute__((weak)) int interpret_statements(ProcState* state) {
  // Defaults that the rest of the step relies on.
  state->printing = 1;
  state->graphs_on = 1;
  not_available("Statement interpretation");
  return 0;
}

__attribute__((weak)) int prepare_input_variables(ProcState*) {
  not_available("The observation reader");
  return 0;
}

__attribute__((weak)) int read_group_observations(ProcState*) { return 0; }

__attribute__((weak)) int write_data_info_table(ProcState*) { return 0; }

__attribute__((weak)) int write_censored_summary(ProcState*) { return 0; }

__attribute__((weak)) int run_estimation(ProcState*) {
  not_available("Estimation");
  return 1;
}

__attribute__((weak)) int write_survival_plots(ProcState*) { return 0; }

__attribute__((weak)) int write_bandwidth_plots(ProcState*) { return 0; }

__attribute__((weak)) void release_estimation(ProcState*) {}

__attribute__((weak)) void release_row_container(ProcState* state) { state->row_container = nullptr; }
