// A test of equality of survival needs every group in every stratum that has
// used rows; the estimation makes no test otherwise. The user asked for the
// test, so each missing group is a WARNING that names it and its stratum.
#include "public/npmle_api.h"
#include "procedure/proc_state.h"
#include "procedure/reader/reader_internal.h"
#include "procedure/summaries/censor_cell.h"

void report_untestable_cells(ProcState* state, const int32_t* stratum_counts) {
  if (state->test_statement == nullptr || state->notest || state->n_test == 0 || state->n_groups < 2) return;
  const int32_t groups = state->n_groups;
  for (int32_t s = 0; s < state->n_strata_levels; ++s) {
    if (stratum_counts[s] == 0) continue;  // a stratum without rows is left out of the test
    const LevelRecord& stratum = state->strata_levels[s];
    for (int32_t g = 0; g < groups; ++g) {
      if (state->censor_cells[s * groups + g].total != 0) continue;
      const LevelRecord& group = state->group_levels[g];
      if (state->n_strata > 0)
        host_log_printf("%%2zNo test of equality of survival was made: %.*s has no usable observations in %.*s.",
                        group.label_length, group.label, stratum.label_length, stratum.label);
      else
        host_log_printf("%%2zNo test of equality of survival was made: %.*s has no usable observations.",
                        group.label_length, group.label);
      proc_raise_rc(state, STEP_RC_WARNING);
    }
  }
}
