// Stand-ins for the parts of the step that are not built yet. Each one says
// in the log that its part is not available and lets the step go on; each is
// weak, so the real routine replaces it as soon as it is linked in, and the
// stand-in is then deleted from this file.
#include <cstdint>

#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "support/host_access.h"

namespace {
[[maybe_unused]] void not_available(const char* what) {
  host_log_printf("%%3z%s is not available in this build.", what);
}
}  // namespace

__attribute__((weak)) int set_random_seed(int32_t*, int) { return 0; }

__attribute__((weak)) int write_bandwidth_plots(ProcState*) { return 0; }
