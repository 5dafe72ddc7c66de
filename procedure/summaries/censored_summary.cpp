// CensoredSummary: the number of observations of each kind of censoring for
// every stratum and group of the BY group, with a total row when there is
// more than one stratum x group cell.
#include <cstdio>
#include <cstring>

#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/variable_services.h"
#include "procedure/tables/special_missing.h"
#include "procedure/proc_state.h"
#include "procedure/step_routines.h"
#include "procedure/summaries/censor_cell.h"
#include "procedure/tables/table_sequence.h"
#include "procedure/tables/value_columns.h"
#include "support/host/host_access_output.h"

namespace {

constexpr int kSlotHandle = 2;
constexpr size_t kTextCellBytes = 16;

// The cells of one row.
struct SummaryCells {
  int32_t total, exact, right, left, interval;  // Total .. IntervalCensored
  double stratum;                               // Stratum
  double group;                                 // Group
  char text[4][kTextCellBytes];                 // ExactTimeChar .. IntervalCensoredChar
};

// "count (percent%)" blank-filled in a 16-byte cell, without terminator. A
// count too long for the cell with one decimal of percent loses the
// decimal, then the percent: the count itself is never cut.
void count_text(char* cell, int32_t count, int32_t total) {
  double pct = total != 0 ? 100.0 * count / total : 0.0;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%d (%-.1f%%)", count, pct);
  if (n > static_cast<int>(kTextCellBytes)) n = std::snprintf(buf, sizeof buf, "%d (%.0f%%)", count, pct);
  if (n > static_cast<int>(kTextCellBytes)) n = std::snprintf(buf, sizeof buf, "%d", count);
  std::memset(cell, ' ', kTextCellBytes);
  std::memcpy(cell, buf, static_cast<size_t>(n) < kTextCellBytes ? static_cast<size_t>(n) : kTextCellBytes);
}

void set_counts(SummaryCells* c, int32_t total, int32_t exact, int32_t right, int32_t left, int32_t interval) {
  c->total = total, c->exact = exact, c->right = right, c->left = left, c->interval = interval;
  const int32_t counts[4] = {exact, right, left, interval};
  for (int k = 0; k < 4; ++k) count_text(c->text[k], counts[k], total);
}

}  // namespace

int write_censored_summary(ProcState* state) {
  const int32_t ns = state->n_strata_levels, ng = state->n_groups;
  if (ns <= 0 || ng <= 0 || state->censor_cells == nullptr) {
    proc_raise_rc(state, STEP_RC_ERROR);
    return STEP_RC_ERROR;
  }
  auto* cells = static_cast<SummaryCells*>(table_alloc(state, sizeof(SummaryCells)));
  ValueCells values = value_cells_alloc(state);

  void* data = table_create(state, "CensoredSummary", host_msg_text(MSGSET_COMMON, MSG_CENSORING_SUMMARY_TITLE));
  if (state->n_strata > 0) {
    table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("Stratum"),
                         prop_label_msg(MSGSET_COMMON, MSG_NUMBER_LABEL), prop_cell(&cells->stratum)});
    for (int32_t k = 0; k < state->n_strata; ++k) declare_value_column(state, data, values, k, true);
  }
  if (state->n_test > 0) {
    table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("Group"),
                         prop_label_msg(MSGSET_COMMON, MSG_NUMBER_LABEL), prop_cell(&cells->group)});
    for (int32_t k = state->n_strata; k < values.count; ++k) declare_value_column(state, data, values, k, true);
  }
  const char* count_names[5] = {"Total", "ExactTime", "RightCensored", "LeftCensored", "IntervalCensored"};
  int32_t* count_cells[5] = {&cells->total, &cells->exact, &cells->right, &cells->left, &cells->interval};
  for (int k = 0; k < 5; ++k)
    table_declare(data, {prop_type(COLUMN_INT_ALT), prop_name_text(count_names[k]),
                         prop_label_msg(MSGSET_COMMON, MSG_CENSORING_TOTAL_LABEL + k), prop_cell(count_cells[k])});
  const char* text_names[4] = {"ExactTimeChar", "RightCensoredChar", "LeftCensoredChar", "IntervalCensoredChar"};
  for (int k = 0; k < 4; ++k)
    table_declare(data, {prop_type(COLUMN_CHAR), prop_name_text(text_names[k]),
                         prop_label_msg(MSGSET_COMMON, MSG_CENSORING_EXACT_LABEL + k),
                         prop_int(PROP_CHAR_LENGTH, kTextCellBytes), prop_cell(cells->text[k])});
  void* handle = table_bind(state, data, PROP_POSITIONAL, "Censoring Summary", "Anls.CENSURV.CensoredSummary");
  state->out_slot[kSlotHandle] = handle;

  for (int32_t i = 0; i < ns; ++i) {
    int32_t number = state->stratum_numbers ? state->stratum_numbers[i] : i + 1;
    if (number < 0) continue;  // a stratum without observations
    cells->stratum = number;
    fill_value_cells(state, values, i, -1);
    for (int32_t j = 0; j < ng; ++j) {
      const CensorCell& cc = state->censor_cells[i * ng + j];
      if (cc.total == 0) continue;
      cells->group = (state->group_numbers ? state->group_numbers[j] : j) + 1;
      fill_value_cells(state, values, -1, j);
      set_counts(cells, static_cast<int32_t>(cc.total), static_cast<int32_t>(cc.exact), static_cast<int32_t>(cc.right),
                 static_cast<int32_t>(cc.left), static_cast<int32_t>(cc.interval));
      table_add_row(data);
    }
  }
  if (static_cast<int64_t>(ns) * ng > 1) {
    cells->stratum = missing_total();
    cells->group = state->n_strata > 0 ? missing_dash() : missing_total();
    for (int32_t k = 0; k < values.count; ++k) {
      const HostVarInfo* vi = k < state->n_strata
                                  ? (state->strata_info ? state->strata_info[k] : nullptr)
                                  : (state->test_info ? state->test_info[k - state->n_strata] : nullptr);
      char* cell = values.cells + VALUE_CELL_BYTES * static_cast<size_t>(k);
      if (vi != nullptr && vi->type == HOST_VAR_NUMERIC) {
        double dash = missing_dash();
        std::memcpy(cell, &dash, sizeof dash);
      } else {
        std::memset(cell, ' ', VALUE_CELL_BYTES);
      }
    }
    set_counts(cells, state->total_weight, state->n_exact, state->n_right, state->n_left, state->n_interval);
    table_add_row(data);
  }
  table_close_and_emit(state, data, handle, true);
  state->out_slot[kSlotHandle] = nullptr;
  value_cells_free(state, &values);
  table_free(state, cells);
  return 0;
}
