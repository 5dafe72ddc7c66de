// OUTSCORE= rows: one per score row of the test, with the rank score and
// the name of the test weight.
#include <algorithm>
#include <cstring>

#include "public/npmle_api.h"
#include "hostif/services/runtime_services.h"
#include "procedure/outdata/output_rows.h"
#include "procedure/proc_state.h"
#include "support/host/host_access_data.h"

namespace {
constexpr int kWriteOperation = 4;
}  // namespace

int write_outscore_rows(ProcState* state, int32_t test_first, int32_t test_end, const StratumScores* strata) {
  if (state->outscore_writer == nullptr || state->outscore_cells == nullptr || strata == nullptr) return 0;
  host_t205_s19(state->outscore, 0);
  if (state->scoretype_cell != nullptr) {
    // The weight name, cut at the cell; the rest of the cell stays blank.
    std::memset(state->scoretype_cell, ' ', OUTDATA_TEXT_CELL_BYTES);
    size_t n = static_cast<size_t>(std::clamp(state->weight_name_length, 0, OUTDATA_TEXT_CELL_BYTES));
    std::memcpy(state->scoretype_cell, state->weight_name, std::min(n, sizeof state->weight_name));
  }
  // test_end is exclusive: the strata test_first .. test_end - 1.
  for (int32_t s = test_first; s < test_end; ++s) {
    const StratumScores& sr = strata[s - test_first];
    if (sr.scores == nullptr || sr.level == nullptr) continue;
    for (int32_t r = 0; r < sr.rows; ++r) {
      fill_outdata_values(state, state->outscore_strata_values, state->outscore_test_values, s, sr.level[r]);
      state->outscore_cells[OUTSCORE_SCORE] = sr.scores[r];
      int rc = host_write_row(state->outscore_writer, 0);
      if (rc != 0) {
        host_report_io_error(state->outscore, rc, kWriteOperation);
        proc_raise_rc(state, STEP_RC_ERROR);
        return STEP_RC_ERROR;
      }
    }
  }
  return 0;
}
