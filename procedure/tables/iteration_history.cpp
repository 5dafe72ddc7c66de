// IterHistory: the iterations of a curve's NPMLE as the extension recorded
// them in its vqreport table: "Iter", one "Prob" column per Turnbull
// interval, "Loglike" and "Step".
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "public/interval_ends.h"
#include "public/npmle_api.h"
#include "hostif/ext/vqreport.h"
#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "procedure/proc_state.h"
#include "procedure/tables/estimate_tables.h"
#include "procedure/tables/table_sequence.h"
#include "support/host/host_access.h"
#include "support/host/host_access_kernel.h"
#include "support/host/host_access_output.h"

namespace {

constexpr int kSlotHandle = 2;
// Every column gets an 8-byte cell in the row buffer.
constexpr size_t kCellBytes = 8;
// Bytes of the "Step" text cell.
constexpr int32_t kStepTextBytes = 3;
constexpr size_t kLabelBytes = 256;

// The vqreport read side, loaded for the time of one table.
struct ReportReader {
  VqReport* report = nullptr;
  // The load may yield null. The constructor does not report this; write_iteration_history finds
  // it when it counts the rows.
  ReportReader() { report = reinterpret_cast<VqReport*>(kernel_load_extension(u"vqreport", 8)); }
  // Releasing in the destructor covers the early error return as well as the normal end.
  ~ReportReader() {
    if (report != nullptr && report->base.release != nullptr) report->base.release(&report->base);
  }
  // A copy would hold the same pointer and release the extension twice.
  ReportReader(const ReportReader&) = delete;
  ReportReader& operator=(const ReportReader&) = delete;
};

}  // namespace

// Works in two passes over the report columns: the first declares a table column for each, bound
// to a fixed place in one row buffer, and the second refills that buffer for every iteration. Both
// passes must compute the same cell offset for column k.
int write_iteration_history(ProcState* state, const SampleEstimate* c) {
  ReportReader reader;
  VqReport* r = reader.report;
  const ReportTable* t = c != nullptr ? c->history : nullptr;
  // A missing reader, curve or history counts as zero rows, so all these cases share the one error
  // exit below and r, t and c are non-null after it.
  int64_t rows = (r != nullptr && t != nullptr) ? r->row_count(t) : 0;
  int32_t ncols = rows > 0 ? r->column_count(t) : 0;
  if (rows <= 0 || ncols <= 0) {
    proc_raise_rc(state, STEP_RC_ERROR);
    return STEP_RC_ERROR;
  }
  std::vector<ReportColumnInfo> cols(static_cast<size_t>(ncols));
  // A column whose description cannot be read gets an empty name, kind -1 and width 0, so the
  // later passes never see a half-filled entry.
  for (int32_t k = 0; k < ncols; ++k)
    if (r->column_info(t, k, &cols[static_cast<size_t>(k)]) != 0) cols[static_cast<size_t>(k)] = {"", -1, 0};
  // Column k starts at byte 8 * k whatever its kind, so 5 columns take 40 bytes and column 3
  // starts at byte 24.
  const size_t row_bytes = kCellBytes * static_cast<size_t>(ncols);
  auto* row = static_cast<char*>(table_alloc(state, row_bytes));
  auto* label = static_cast<char*>(table_alloc(state, kLabelBytes));

  void* data = table_create(state, "IterHistory", host_msg_text(MSGSET_COMMON, MSG_ITERATION_HISTORY_TITLE));
  const char* title = r->table_label(t) ? r->table_label(t) : "";
  ObjectProperty dyn[2] = {prop_string(PROP_DYN_NAME, host_text("Title", 5)),
                           prop_string(PROP_VALUE, host_text(title, static_cast<int32_t>(std::strlen(title))))};
  // The message goes out directly here, so it needs its own null check; the table_ functions test
  // data themselves.
  if (data != nullptr) object_send(data, nullptr, MSG_SET_DYNAMIC, 2, dyn);

  int32_t i = 0;  // counts the per-interval "Prob" columns
  for (int32_t k = 0; k < ncols; ++k) {
    const ReportColumnInfo& col = cols[static_cast<size_t>(k)];
    char* cell = row + kCellBytes * static_cast<size_t>(k);
    const char* name = col.name ? col.name : "";
    if (col.kind == REPORT_INTEGER) {
      table_declare(data, {prop_type(COLUMN_INT), prop_int(PROP_CHAR_LENGTH, col.width), prop_cell(cell),
                           prop_string(PROP_LABEL, host_text(name, static_cast<int32_t>(std::strlen(name)))),
                           prop_name_text(name)});
    } else if (col.kind == REPORT_DOUBLE && i < c->m) {
      // The first c->m double columns are matched to the intervals by position, not by name. The
      // report must therefore list the interval columns in interval order and before its other
      // double columns: with m = 3, the fourth double column is the first to keep its own name.
      double left = c->left_ends[i], right = c->right_ends[i];
      if (right_end_unbounded(left, right)) std::snprintf(label, kLabelBytes, "Inf");
      else std::snprintf(label, kLabelBytes, "%6g", right);
      // The label shows just the right end and the name carries both ends. For the interval from 1
      // to 2.5 the label is "2.5" padded to six characters.
      table_declare(
          data, {prop_type(COLUMN_DOUBLE), prop_cell(cell),
                 prop_string(PROP_LABEL, host_text(label, static_cast<int32_t>(std::strlen(label)))),
                 prop_string(PROP_NAME, host_text_format("%8.4g, %8.4g", left, right)), prop_template_text("value")});
      ++i;
    } else if (col.kind == REPORT_DOUBLE) {
      table_declare(data, {prop_type(COLUMN_DOUBLE), prop_cell(cell), prop_name_text(name)});
    } else if (col.kind == REPORT_TEXT) {
      // Declares 3 bytes of the 8-byte cell, the same limit that the copy in the row loop applies.
      table_declare(data, {prop_type(COLUMN_CHAR), prop_int(PROP_CHAR_LENGTH, kStepTextBytes), prop_cell(cell),
                           prop_name_text(name)});
    }
  }
  void* handle = table_bind(state, data, PROP_POSITIONAL, "Iteration History", "Anls.CENSURV.IterHistory");
  state->out_slot[kSlotHandle] = handle;

  for (int64_t n = 0; n < rows; ++n) {
    // Blanks pad short texts, so a two-letter step reads as two letters and a blank. They also
    // clear the text of the previous row when the current one is empty or cannot be read.
    std::memset(row, ' ', row_bytes);
    for (int32_t k = 0; k < ncols; ++k) {
      char* cell = row + kCellBytes * static_cast<size_t>(k);
      const int32_t kind = cols[static_cast<size_t>(k)].kind;
      double v = 0;
      if (kind == REPORT_INTEGER) {
        // cell_value delivers integers as double too, so the value is converted back to the 4
        // bytes that an integer column expects. A failed read gives 0.
        int32_t iv = r->cell_value(t, n, k, &v) == 0 ? static_cast<int32_t>(v) : 0;
        std::memcpy(cell, &iv, sizeof iv);
      } else if (kind == REPORT_DOUBLE) {
        // Resets v after a failed read, in case the call has already changed it.
        if (r->cell_value(t, n, k, &v) != 0) v = 0;
        std::memcpy(cell, &v, sizeof v);
      } else if (kind == REPORT_TEXT) {
        const char* text = nullptr;
        int32_t length = 0;
        if (r->cell_text(t, n, k, &text, &length) == 0 && text != nullptr && length > 0)
          std::memcpy(cell, text, static_cast<size_t>(length < kStepTextBytes ? length : kStepTextBytes));
      }
    }
    table_add_row(data);
  }
  // The declared cells lie inside row, so row is freed only after the table is closed.
  table_close_and_emit(state, data, handle);
  state->out_slot[kSlotHandle] = nullptr;
  table_free(state, label);
  table_free(state, row);
  return 0;
}
