// Declares the OUTSURV= data set (procedure statement) and the OUTSCORE= data
// set (TEST statement): allocates their cells and value buffers in ProcState
// and gives each writer its columns: the BY variables, the STRATA and TEST
// variables as in the input, then the estimate or score columns. The rows
// are written per BY group elsewhere.
#include "hostif/message_ids.h"
#include "procedure/outdata/outdata_declare.h"
#include "procedure/outdata/output_rows.h"

#include <cstring>

#include "procedure/proc_state.h"
#include "procedure/statements/statement_flags.h"
#include "procedure/statements/statement_steps.h"
#include "procedure/statements/statement_support.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"

namespace {

constexpr int kLabelBytes = 256;
constexpr int kWriterFlags = 32;
constexpr int kNumericColumns = 9;  // OUTSURV= without BOOT
constexpr int kBootColumns = 3;     // BTStderr and the two bootstrap limits
constexpr int kScorePlanned = 3;    // columns the writer plans beyond the variables
constexpr int kConfTypeLength = 8;
constexpr int kScoreTypeLength = 18;
constexpr int kNumeric = 1;
constexpr int kCharacter = 2;

void* zeroed(size_t bytes) { return host_pool_alloc(g_host->general_pool, bytes, HOST_BLOCK_ZEROED); }

// A label formatted into a blank-filled 256-byte block of the general pool.
struct Label {
  const char* text;
  int length;
};
Label level_label(const char* format, const char* level) {
  auto* buf = static_cast<char*>(host_pool_alloc(g_host->general_pool, kLabelBytes, HOST_BLOCK_UNZEROED));
  if (!buf) return {nullptr, 0};
  std::memset(buf, ' ', kLabelBytes);
  int n = level ? host_snprintf(buf, kLabelBytes, format, 6, level) : host_snprintf(buf, kLabelBytes, "%s", format);
  if (n < 0) n = 0;
  if (n >= kLabelBytes) n = kLabelBytes - 1;
  return {buf, n};
}

int add_column(HostDataSetWriter* w, const char* name, Label label, int type, int length, void* cell) {
  HostColumnDesc d;
  host_column_desc_init(&d);
  d.name = name;
  d.name_length = static_cast<int32_t>(std::strlen(name));
  d.label = label.text;
  d.label_length = label.length;
  d.type = type;
  d.length = length;
  return host_writer_add_column(w, &d, 0, cell, length, 0, 0);
}

// The BY variables of the input, copied by the writer (they are marked for
// the copy by the data set itself).
void add_by_columns(const StepOptions* s, HostDataSetWriter* w) {
  if (s->n_by > 0) host_writer_copy_vars(w, s->input, s->by_vars, s->n_by, 0);
}

// Columns named, typed and labelled as the listed input variables, each with
// a value buffer of the variable's length; the buffers go into *buffers.
bool add_input_columns(const StepOptions* s, HostDataSetWriter* w, const int32_t* vars, int n, char*** buffers) {
  *buffers = n > 0 ? static_cast<char**>(zeroed(sizeof(char*) * static_cast<size_t>(n))) : nullptr;
  if (n > 0 && !*buffers) return false;
  for (int i = 0; i < n; ++i) {
    HostVarInfo* info = nullptr;
    if (host_var_info(s->input, vars[i], &info) != 0 || !info) continue;
    int length = info->length > 0 ? info->length : 8;
    (*buffers)[i] = static_cast<char*>(zeroed(static_cast<size_t>(length)));
    if (!(*buffers)[i]) return false;
    host_writer_add_column(w, info, 0, (*buffers)[i], length, 0, 0);
  }
  return true;
}

HostDataSetWriter* new_writer(ProcState* s, HostDataSet* ds, int columns, const char* option) {
  HostDataSetWriter* w = nullptr;
  if (host_writer_create(ds, columns, kWriterFlags, &w) != 0 || !w) {
    HostMsgArg arg = host_arg_text(option);
    proc_refuse(s, MSG_OUTPUT_DATA_SET_FAILED, STEP_RC_INVALID, &arg, 1);
    return nullptr;
  }
  return w;
}

void declare_outsurv(ProcState* s) {
  const OptionEntry* e = statement_entry(s->proc_statement, PROC_ENTRY_OUTSURV);
  s->outsurv = (e && e->given) ? static_cast<HostDataSet*>(e->items) : nullptr;
  if (!s->outsurv || !s->time_statement) return;

  s->outsurv_cells = static_cast<double*>(zeroed(sizeof(double) * OUTSURV_CELLS));
  s->conftype_cell = static_cast<char*>(zeroed(OUTDATA_TEXT_CELL_BYTES));
  if (!s->outsurv_cells || !s->conftype_cell) return proc_refuse(s, 0, STEP_RC_NO_MEMORY);

  int columns = s->n_by + s->n_strata + s->n_test + kNumericColumns + (s->boot ? kBootColumns : 0);
  HostDataSetWriter* w = new_writer(s, s->outsurv, columns, "OUTSURV=");
  if (!w) return;

  // The confidence level as the labels show it, e.g. "95.00%".
  char level[32];
  host_snprintf(level, sizeof level, "%5.2f%%", (1.0 - s->alpha) * 100.0);

  add_by_columns(s, w);
  if (!add_input_columns(s, w, s->strata_vars, s->n_strata, &s->outsurv_strata_values) ||
      !add_input_columns(s, w, s->test_vars, s->n_test, &s->outsurv_test_values))
    return proc_refuse(s, 0, STEP_RC_NO_MEMORY);

  double* c = s->outsurv_cells;
  add_column(w, "LeftBoundary", level_label("Left Boundary ", nullptr), kNumeric, 8, c + OUTSURV_LEFT);
  add_column(w, "RightBoundary", level_label("Right Boundary ", nullptr), kNumeric, 8, c + OUTSURV_RIGHT);
  add_column(w, "SurvProb", level_label("Survival Estimate ", nullptr), kNumeric, 8, c + OUTSURV_SURV);
  add_column(w, "FailProb", level_label("Failure Probability ", nullptr), kNumeric, 8, c + OUTSURV_FAIL);
  add_column(w, "IMStderr", level_label("Standard Error By Imputation ", nullptr), kNumeric, 8, c + OUTSURV_IM_STDERR);
  if (s->boot)
    add_column(w, "BTStderr", level_label("Standard Error By Bootstrap ", nullptr), kNumeric, 8, c + OUTSURV_BT_STDERR);
  add_column(w, "LagrangeMult", level_label("Kuhn-Tucker Condition ", nullptr), kNumeric, 8, c + OUTSURV_LAGRANGE);
  add_column(w, "SurvProb_LCL", level_label("Lower %*s Confidence Limit", level), kNumeric, 8, c + OUTSURV_LCL);
  add_column(w, "SurvProb_UCL", level_label("Upper %*s Confidence Limit", level), kNumeric, 8, c + OUTSURV_UCL);
  if (s->boot) {
    add_column(w, "SurvProb_LCL_BT", level_label("Bootstrap Lower %*s Confidence Limit", level), kNumeric, 8,
               c + OUTSURV_LCL_BT);
    add_column(w, "SurvProb_UCL_BT", level_label("Bootstrap Upper %*s Confidence Limit", level), kNumeric, 8,
               c + OUTSURV_UCL_BT);
  }
  add_column(w, "ConfType", level_label("Confidence Limits Transformation Type ", nullptr), kCharacter, kConfTypeLength,
             s->conftype_cell);
  host_writer_columns_end(w);
  s->outsurv_writer = w;
}

void declare_outscore(ProcState* s) {
  const OptionEntry* e = statement_entry(s->test_statement, TEST_ENTRY_OUTSCORE);
  s->outscore = (e && e->given) ? static_cast<HostDataSet*>(e->items) : nullptr;
  if (!s->outscore || !s->test_statement || !s->time_statement) return;

  s->outscore_cells = static_cast<double*>(zeroed(sizeof(double) * OUTSCORE_CELL_COUNT));
  s->scoretype_cell = static_cast<char*>(zeroed(OUTDATA_TEXT_CELL_BYTES));
  if (!s->outscore_cells || !s->scoretype_cell) return proc_refuse(s, 0, STEP_RC_NO_MEMORY);
  std::memset(s->scoretype_cell, ' ', OUTDATA_TEXT_CELL_BYTES);

  if (s->notest) {
    proc_message(MSG_OUTSCORE_NOTEST);
    return;
  }
  if (s->weight == WEIGHT_FLEMING) {
    // Refused; no data set is made.
    return proc_refuse(s, MSG_OUTSCORE_FLEMING, STEP_RC_INVALID);
  }
  int columns = s->n_by + s->n_strata + s->n_test + kScorePlanned;
  HostDataSetWriter* w = new_writer(s, s->outscore, columns, "OUTSCORE=");
  if (!w) return;
  add_by_columns(s, w);
  if (!add_input_columns(s, w, s->strata_vars, s->n_strata, &s->outscore_strata_values) ||
      !add_input_columns(s, w, s->test_vars, s->n_test, &s->outscore_test_values))
    return proc_refuse(s, 0, STEP_RC_NO_MEMORY);
  add_column(w, "Score", level_label("Rank Score ", nullptr), kNumeric, 8, s->outscore_cells + OUTSCORE_SCORE);
  add_column(w, "ScoreType", level_label("Score Type ", nullptr), kCharacter, kScoreTypeLength, s->scoretype_cell);
  host_writer_columns_end(w);
  s->outscore_writer = w;
}
}  // namespace

void declare_output_data_sets(ProcState* state) {
  declare_outsurv(state);
  declare_outscore(state);
}
