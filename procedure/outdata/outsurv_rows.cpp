// OUTSURV= rows: one per Turnbull interval of a curve, with the survival
// estimate, its standard errors and the pointwise confidence limits.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "public/interval_ends.h"
#include "public/npmle_api.h"
#include "hostif/services/runtime_services.h"
#include "procedure/outdata/confidence_limits.h"
#include "procedure/outdata/output_rows.h"
#include "procedure/tables/special_missing.h"
#include "procedure/proc_state.h"
#include "procedure/tables/value_columns.h"
#include "support/host/host_access_data.h"
#include "hostif/missing_value.h"

namespace {
// Operation code of a write in the host's I/O error report.
constexpr int kWriteOperation = 4;
}  // namespace

void fill_outdata_values(const ProcState* state, char** strata_values, char** test_values, int32_t s, int32_t g) {
  for (int32_t k = 0; strata_values != nullptr && k < state->n_strata; ++k) {
    const HostVarInfo* vi = state->strata_info ? state->strata_info[k] : nullptr;
    if (vi == nullptr || strata_values[k] == nullptr || state->strata_levels == nullptr || s < 0) continue;
    copy_level_value(&state->strata_levels[s], k, strata_values[k], static_cast<size_t>(vi->length));
  }
  if (test_values != nullptr && state->n_test > 0 && test_values[0] != nullptr && state->test_info != nullptr &&
      state->test_info[0] != nullptr && state->group_levels != nullptr && g >= 0)
    copy_level_value(&state->group_levels[g], 0, test_values[0], static_cast<size_t>(state->test_info[0]->length));
}

int write_outsurv_rows(ProcState* state, const SampleEstimate* c) {
  if (c == nullptr || c->m <= 0) {
    proc_raise_rc(state, STEP_RC_ERROR);
    return STEP_RC_ERROR;
  }
  if (state->outsurv_writer == nullptr || state->outsurv_cells == nullptr) return 0;
  const double missing = ordinary_missing();
  double* cell = state->outsurv_cells;
  host_t205_s19(state->outsurv, 0);
  fill_outdata_values(state, state->outsurv_strata_values, state->outsurv_test_values, c->stratum, c->group);
  if (state->conftype_cell != nullptr) {
    std::memset(state->conftype_cell, ' ', OUTDATA_TEXT_CELL_BYTES);
    std::memcpy(state->conftype_cell, state->conftype_name, sizeof state->conftype_name);
  }
  for (int32_t i = 0; i < c->m; ++i) {
    const double S = c->surv[i];
    cell[OUTSURV_LEFT] = c->left_ends[i] == -DBL_MAX ? 0 : c->left_ends[i];
    cell[OUTSURV_RIGHT] =
        right_end_unbounded(c->left_ends[i], c->right_ends[i]) ? missing_infinite() : c->right_ends[i];
    cell[OUTSURV_SURV] = S;
    cell[OUTSURV_FAIL] = 1 - S;
    double im = missing, bt = missing;
    if (c->imp_var != nullptr) im = c->imp_var[i] > 0 ? std::sqrt(c->imp_var[i]) : 0;
    // The last interval carries all remaining mass: its bootstrap error is 0.
    if (c->boot_var != nullptr) bt = (c->boot_var[i] > 0 && i != c->m - 1) ? std::sqrt(c->boot_var[i]) : 0;
    cell[OUTSURV_IM_STDERR] = im;
    cell[OUTSURV_BT_STDERR] = bt;
    cell[OUTSURV_LAGRANGE] = c->gradient != nullptr ? c->gradient[i] : missing;
    cell[OUTSURV_LCL] = cell[OUTSURV_UCL] = missing;
    cell[OUTSURV_LCL_BT] = cell[OUTSURV_UCL_BT] = missing;
    if (c->imp_var != nullptr)
      transformed_confidence_limits(state->conftype, im, state->z_alpha, S, &cell[OUTSURV_LCL], &cell[OUTSURV_UCL]);
    if (c->boot_var != nullptr)
      transformed_confidence_limits(state->conftype, bt, state->z_alpha, S, &cell[OUTSURV_LCL_BT],
                                    &cell[OUTSURV_UCL_BT]);
    int rc = host_write_row(state->outsurv_writer, 0);
    if (rc != 0) {
      host_report_io_error(state->outsurv, rc, kWriteOperation);
      proc_raise_rc(state, STEP_RC_ERROR);
      return STEP_RC_ERROR;
    }
  }
  return 0;
}
