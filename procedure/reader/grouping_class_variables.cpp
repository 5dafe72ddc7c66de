// The STRATA and TEST variables that are not in the CLASS list become CLASS
// variables of the design, TEST variables first, then STRATA variables, so
// that levelization finds their levels. Their table lives in the BY group's
// pool (design_build makes the design's own CLASS table anew per group).
#include <cstring>

#include "design/levelize/levelize_engine.h"
#include "procedure/proc_state.h"
#include "procedure/reader/reader_internal.h"

namespace {

// A new grouping entry. Without earlier CLASS variables, a variable without
// a format is read at its own width (-1); otherwise the width stays 0 (16
// bytes, with the width warning when its format is wider).
void fill_grouping_entry(DesignVariable* v, HostVarInfo* info, bool own_width) {
  v->info = info;
  v->order = ORDER_FORMATTED;
  v->reference_level = REFERENCE_LAST;
  v->width_msg_set = MSGSET_DESIGN_READER;
  v->width_msg_number = GROUPING_WIDTH_MSG_NUMBER;
  if (own_width && info != nullptr && info->format_name_length == 0) v->formatted_width = -1;
}

}  // namespace

void add_grouping_class_variables(const ProcState* state, ModelDesign* d) {
  const int added = state->test_not_class + state->strata_not_class;
  if (added <= 0) return;
  const int old = d->class_count;
  auto* table = reader_alloc<DesignVariable>(state->group_pool, static_cast<size_t>(old) + added, READER_GROUP_BLOCK);
  const bool no_class_variables = old == 0;
  if (no_class_variables) {
    d->class_width_rule = -1;
  } else {
    std::memcpy(table, d->class_vars, sizeof(DesignVariable) * old);
    host_pool_free(g_host->general_pool, d->class_vars);
  }
  int k = old;
  for (int i = 0; i < state->n_test && k < old + added; ++i)
    if (state->test_class_pos == nullptr || state->test_class_pos[i] < 0)
      fill_grouping_entry(&table[k++], state->test_info[i], no_class_variables);
  for (int j = 0; j < state->n_strata && k < old + added; ++j)
    if (state->strata_class_pos == nullptr || state->strata_class_pos[j] < 0)
      fill_grouping_entry(&table[k++], state->strata_info[j], no_class_variables);
  d->class_vars = table;
  d->class_count = old + added;
}
