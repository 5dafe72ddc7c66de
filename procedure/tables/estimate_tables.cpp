// ProbabilityEstimates and TurnbullIntervals: the same columns over the same
// curve, one row per flat stretch of the survival estimate in the first and
// one row per Turnbull interval in the second. Each is followed by the
// ConvergenceStatus table of the curve.
#include "hostif/message_ids.h"
#include "procedure/tables/estimate_tables.h"

#include <cfloat>
#include <cmath>

#include "public/interval_ends.h"
#include "public/npmle_api.h"
#include "hostif/services/runtime_services.h"
#include "procedure/tables/special_missing.h"
#include "procedure/proc_state.h"
#include "procedure/tables/table_sequence.h"
#include "procedure/tables/value_columns.h"
#include "support/host/host_access_output.h"

namespace {

// The cells of one row of either table.
struct EstimateCells {
  double left;      // LeftBoundary
  double right;     // RightBoundary
  double fail;      // FailProb
  double surv;      // SurvProb
  double im_se;     // IMStderr
  double bt_se;     // BTStderr
  double lagrange;  // LagrangeMult
};

// Output slots of ProcState used while the table is built.
constexpr int kSlotData = 3;
constexpr int kSlotHandle = 4;

// Square root of a variance that is above 0, else 0; 0 when the array is absent.
double stderr_at(const double* var, int32_t i) { return (var != nullptr && var[i] > 0) ? std::sqrt(var[i]) : 0.0; }
double value_at(const double* a, int32_t i) { return a != nullptr ? a[i] : 0.0; }

// Creates the table, declares the value and estimate columns and binds the template.
void* open_estimate_table(ProcState* state, const SampleEstimate* c, const char* name, const char* title,
                          const char* path, const ValueCells& values, EstimateCells* cells) {
  void* data = table_create(state, name, host_msg_text(MSGSET_COMMON, MSG_SURVIVAL_ESTIMATES_TITLE));
  state->out_slot[kSlotData] = data;
  declare_value_columns(state, data, values);
  struct Col {
    const char* name;
    int32_t label;
    double* cell;
    bool present;
  };
  const Col cols[] = {
      {"LeftBoundary", 3111, &cells->left, true},
      {"RightBoundary", 3112, &cells->right, true},
      {"FailProb", 3113, &cells->fail, true},
      {"SurvProb", 3120, &cells->surv, true},
      {"IMStderr", 3114, &cells->im_se, true},
      {"BTStderr", 3115, &cells->bt_se, state->boot != 0},
      {"LagrangeMult", 3116, &cells->lagrange, state->method == METHOD_EM},
  };
  for (const Col& col : cols) {
    if (!col.present) continue;
    table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text(col.name), prop_label_msg(MSGSET_COMMON, col.label),
                         prop_cell(col.cell)});
  }
  void* handle = table_bind(state, data, PROP_POSITIONAL, title, path);
  state->out_slot[kSlotHandle] = handle;
  fill_value_cells(state, values, c->stratum, c->group);
  return handle;
}

void close_estimate_table(ProcState* state, const SampleEstimate* c, void* handle, ValueCells* values) {
  table_close_and_emit(state, state->out_slot[kSlotData], handle);
  state->out_slot[kSlotData] = nullptr;
  write_convergence_status(state, c);
  state->out_slot[kSlotHandle] = nullptr;
  value_cells_free(state, values);
}

int no_intervals(ProcState* state) {
  proc_raise_rc(state, STEP_RC_ERROR);
  return STEP_RC_ERROR;
}

}  // namespace

int write_probability_estimates(ProcState* state, const SampleEstimate* c) {
  if (c == nullptr || c->m <= 0) return no_intervals(state);
  const int32_t m = c->m;
  EstimateCells cells{};
  ValueCells values = value_cells_alloc(state);
  void* handle = open_estimate_table(state, c, "ProbabilityEstimates", nullptr, "Anls.CENSURV.ProbabilityEstimates",
                                     values, &cells);
  void* data = state->out_slot[kSlotData];
  // One row per stretch between intervals of positive mass, on which the
  // survival estimate is flat.
  for (int32_t i = 0; i < m;) {
    if (!(c->left_ends[i] > 0)) {
      ++i;
      continue;
    }
    if (i == 0) {
      cells.left = 0, cells.fail = 0, cells.surv = 1;
    } else {
      cells.left = c->right_ends[i - 1];
      cells.fail = c->cdf[i - 1];
      cells.surv = 1 - c->cdf[i - 1];
    }
    int32_t j = i;
    while (j < m && !(c->prob[j] > 0)) ++j;
    if (j == m) j = m - 1;
    cells.right = c->left_ends[j] == -DBL_MAX ? 0 : c->left_ends[j];
    cells.im_se = j > 0 ? stderr_at(c->imp_var, j - 1) : 0;
    cells.bt_se = j > 0 ? stderr_at(c->boot_var, j - 1) : 0;
    cells.lagrange = j > 0 ? value_at(c->gradient, j - 1) : 0;
    table_add_row(data);
    i = j + 1;
  }
  // The stretch after the last interval, when it ends.
  if (!right_end_unbounded(c->left_ends[m - 1], c->right_ends[m - 1])) {
    cells = EstimateCells{c->right_ends[m - 1], missing_infinite(), 1, 0, 0, 0, 0};
    table_add_row(data);
  }
  close_estimate_table(state, c, handle, &values);
  return 0;
}

int write_turnbull_intervals(ProcState* state, const SampleEstimate* c) {
  if (c == nullptr || c->m <= 0) return no_intervals(state);
  const int32_t m = c->m;
  EstimateCells cells{};
  ValueCells values = value_cells_alloc(state);
  void* handle = open_estimate_table(state, c, "TurnbullIntervals", "Turnbull Intervals",
                                     "Anls.CENSURV.TurnbullIntervals", values, &cells);
  void* data = state->out_slot[kSlotData];
  for (int32_t i = 0; i < m - 1; ++i) {
    cells.left = c->left_ends[i] == -DBL_MAX ? 0 : c->left_ends[i];
    cells.right = c->right_ends[i];
    cells.fail = c->cdf[i];
    cells.surv = 1 - c->cdf[i];
    cells.im_se = stderr_at(c->imp_var, i);
    cells.bt_se = stderr_at(c->boot_var, i);
    cells.lagrange = value_at(c->gradient, i);
    table_add_row(data);
  }
  // The last interval closes the curve: all mass has failed by its right end.
  const int32_t last = m - 1;
  cells = EstimateCells{
      c->left_ends[last] == -DBL_MAX ? 0 : c->left_ends[last],
      right_end_unbounded(c->left_ends[last], c->right_ends[last]) ? missing_infinite() : c->right_ends[last],
      1,
      0,
      0,
      0,
      0};
  table_add_row(data);
  close_estimate_table(state, c, handle, &values);
  return 0;
}
