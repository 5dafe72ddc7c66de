// Stand-ins for the parts of the step that are not built yet. Each says in
// the log that its part is not available and lets the step go on. Each is
// weak, so the real routine replaces it as soon as it is linked in; the
// stand-in is then deleted from this file.
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "support/host_access.h"

// Hazard and bandwidth graphs: asked for with PLOTS=HAZARD.
__attribute__((weak)) int write_bandwidth_plots(ProcState* state) {
  static ProcState* told = nullptr;  // once per step
  if (state->plot_hazard && told != state) {
    told = state;
    host_log_printf("%%3zThe hazard and bandwidth graphs are not available in this build.");
  }
  return 0;
}
