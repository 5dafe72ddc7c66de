// Value columns of the STRATA and TEST variables.
#include "procedure/tables/value_columns.h"

#include <algorithm>
#include <cstring>

#include "design/access/level_context.h"
#include "design/records/model_design.h"
#include "public/npmle_api.h"
#include "hostif/output_objects.h"
#include "hostif/services/variable_services.h"
#include "procedure/proc_state.h"
#include "procedure/tables/table_sequence.h"
#include "support/host/host_access_output.h"

namespace {
// Numeric width shown when a variable has no display width.
constexpr int32_t kDefaultNumericWidth = 99;
// The code LevelRecord::var_types holds for a numeric variable; copy_level_value treats every
// other code as character text.
constexpr int32_t kHostNumeric = 1;

// The design's fixed width of formatted CLASS values, or 0.
int32_t class_width_rule(const ProcState* state) {
  const LevelContext* c = state->level_context;
  return (c != nullptr && c->design != nullptr) ? c->design->class_width_rule : 0;
}

// One index k spans both lists: with two STRATA variables, k = 1 reads strata_info[1] and k = 3
// reads test_info[1].
HostVarInfo* variable_info(const StepOptions* state, int32_t k) {
  if (k < state->n_strata) return state->strata_info ? state->strata_info[k] : nullptr;
  return state->test_info ? state->test_info[k - state->n_strata] : nullptr;
}
}  // namespace

void copy_level_value(const LevelRecord* record, int32_t k, char* cell, size_t cell_bytes) {
  if (record == nullptr || record->level_values == nullptr || record->var_types == nullptr) return;
  // level_values is untyped, so the cast must come before the addition for k to step by whole
  // entries.
  const auto* value = static_cast<const LevelValue*>(record->level_values) + k;
  if (record->var_types[k] == kHostNumeric) {
    std::memcpy(cell, &value->number, sizeof(double));
    return;
  }
  // The same cell serves row after row, so it is blanked first: "Drug" written over "Placebo"
  // would otherwise show "Drugebo". A null or empty text leaves the cell all blank.
  std::memset(cell, ' ', cell_bytes);
  if (value->text == nullptr || value->length <= 0) return;
  std::memcpy(cell, value->text, std::min(static_cast<size_t>(value->length), cell_bytes));
}

ValueCells value_cells_alloc(const ProcState* state) {
  // With no variables the count is 0 and cells stays null, which the loops over count never touch.
  ValueCells v{nullptr, state->n_strata + state->n_test};
  if (v.count > 0) v.cells = static_cast<char*>(table_alloc(state, VALUE_CELL_BYTES * static_cast<size_t>(v.count)));
  return v;
}

// Call this after the table is emitted, since its columns are bound to these addresses.
void value_cells_free(const ByGroupData* state, ValueCells* cells) {
  table_free(state, cells->cells);
  cells->cells = nullptr;
}

void declare_value_column(const ProcState* state, void* data, const ValueCells& cells, int32_t k, bool header_is_name) {
  const HostVarInfo* vi = variable_info(state, k);
  // A variable without a description gets no column, but its cell keeps its place, so the offsets
  // of the others do not shift.
  if (vi == nullptr || k < 0 || k >= cells.count) return;
  bool numeric = vi->type == HOST_VAR_NUMERIC;
  ObjectProperty width;
  if (numeric) {
    width = prop_int(PROP_NUM_WIDTH, vi->display_width > 0 ? vi->display_width : kDefaultNumericWidth);
  } else {
    // The column never reads past its 256-byte cell.
    int32_t rule = class_width_rule(state);
    // A rule of 300 gives 256; with no rule, a variable of length 20 gives 20.
    width = prop_int(PROP_CHAR_LENGTH,
                     std::min<int32_t>(rule > 0 ? rule : vi->length, static_cast<int32_t>(VALUE_CELL_BYTES)));
  }
  bool use_label = !header_is_name && vi->label_length > 0;
  const char* label = use_label ? vi->label : vi->name;
  int32_t label_length = use_label ? vi->label_length : vi->name_length;
  // The column gets the cell's address, not its content (k = 2 starts at byte 512), so callers
  // refill the cells before each table_add_row.
  table_declare(data, {
                          prop_pointer(PROP_VAR_DESC, OBJ_TYPE_DATA_PTR, vi),
                          width,
                          prop_cell(cells.cells + VALUE_CELL_BYTES * static_cast<size_t>(k)),
                          prop_template_text(numeric ? "StrNumVar" : "StrChrVar"),
                          prop_string(PROP_DYN_NAME, host_text("StrVarLab", 9)),
                          prop_string(PROP_VALUE, host_text(label, label_length)),
                      });
}

void declare_value_columns(const ProcState* state, void* data, const ValueCells& cells, bool header_is_name) {
  for (int32_t k = 0; k < cells.count; ++k) declare_value_column(state, data, cells, k, header_is_name);
}

// A negative stratum or group leaves that side's cells as they were; the trend table passes -1 for
// the side it does not compare.
void fill_value_cells(const ProcState* state, const ValueCells& cells, int32_t stratum, int32_t group) {
  for (int32_t k = 0; k < cells.count; ++k) {
    char* cell = cells.cells + VALUE_CELL_BYTES * static_cast<size_t>(k);
    if (k < state->n_strata) {
      if (state->strata_levels != nullptr && stratum >= 0)
        copy_level_value(&state->strata_levels[stratum], k, cell, VALUE_CELL_BYTES);
    } else if (k == state->n_strata) {
      // The group records carry the first TEST variable.
      if (state->group_levels != nullptr && group >= 0)
        copy_level_value(&state->group_levels[group], 0, cell, VALUE_CELL_BYTES);
    }
  }
}
