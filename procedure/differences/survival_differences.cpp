// SurvivalDiff: for each pair of compared levels, the chi-square of the
// difference of their scores, (U_i - U_j)^2 / (V_ii + V_jj - 2 V_ij), with
// the unadjusted p-value and the p-value adjusted for the family of
// comparisons, both from the multiple-comparison driver.
#include "procedure/differences/survival_differences.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "design/access/level_context.h"
#include "design/records/model_design.h"
#include "public/npmle_api.h"
#include "hostif/ext/vqadjsim.h"
#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "hostif/services/variable_services.h"
#include "procedure/differences/differences_internal.h"
#include "procedure/proc_state.h"
#include "procedure/statements/multiple_comparison_request.h"
#include "procedure/tables/table_sequence.h"
#include "procedure/tables/test_tables.h"
#include "procedure/tables/value_columns.h"
#include "support/glue/host_glue.h"
#include "support/host/host_access.h"
#include "support/kernels/dense_kernels.h"
#include "support/multcomp/adjustment_request.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"

namespace {

// Output-object slots of ProcState (counted from 1) that hold the table.
constexpr int kSlotHandle = 2;
constexpr int kSlotData = 8;
// A difference whose variance is not above this has no chi-square.
constexpr double kTinyVariance = 1.491668147e-154;
constexpr int32_t kDefaultNumericWidth = 99;
// Defaults of the simulation items when the adjustment is not simulated.
constexpr double kDefaultAlpha = 0.05, kDefaultAcc = 0.005, kDefaultEps = 0.01;
constexpr int32_t kDefaultTimeinc = 30;

// The row buffer shared by the three statistic columns. Each column is declared with the address
// of one field, so a row is written by filling these fields and then calling table_add_row. The
// buffer must outlive the table.
struct DiffCells {
  double raw;       // Raw
  double adjusted;  // Adjusted
  double chisq;     // ChiSq
};

// The p-values of one pass: the array and its length, taken out of the
// request so that the next pass starts clean.
struct PassResult {
  // Null when the driver returned no array; at() then yields missing values.
  double* values = nullptr;
  int32_t count = 0;
  HostPool* pool = nullptr;
  double* other = nullptr;  // the second copy the request held, freed with the first
  // An index past the end gives a missing value instead of a read beyond the array: with count 3,
  // at(2) is the last p-value and at(3) is missing.
  double at(int32_t k) const { return (values != nullptr && k < count) ? values[k] : ordinary_missing(); }
  void release() {
    if (pool == nullptr) return;
    if (values != nullptr) host_pool_free(pool, values);
    // Both pointers can name the same array, so the comparison prevents a double free.
    if (other != nullptr && other != values) host_pool_free(pool, other);
    values = other = nullptr;
  }
};

// Runs the driver once and moves its result arrays from the request into a PassResult, which the
// caller must release. A positive result code raises the step return code but does not stop the
// caller, so the table is still written with whatever values came back.
PassResult run_pass(ProcState* s, AdjustmentRequest* r) {
  mcadj_run(r);
  PassResult p;
  p.pool = r->result_pool;
  p.values = const_cast<double*>(r->results_ptr);
  p.other = r->pvalues;
  // When only the second copy exists it becomes the main array, and `other` turns null through the
  // swap.
  if (p.values == nullptr) std::swap(p.values, p.other);
  p.count = p.values != nullptr ? r->result_count : 0;
  // The arrays now belong to the PassResult. Leaving the pointers in the request would let the
  // next pass see the old results.
  r->results_ptr = nullptr;
  r->pvalues = nullptr;
  r->results = nullptr;
  if (r->result_code > 0) proc_raise_rc(s, r->result_code);
  return p;
}

// Takes the first strata variable or the first test variable, depending on where the compared
// levels come from. Null means the table gets no value columns.
const HostVarInfo* compared_variable(const StepOptions* s, const ComparedLevels& lv) {
  if (lv.vars <= 0) return nullptr;
  if (lv.strata) return s->strata_info != nullptr ? s->strata_info[0] : nullptr;
  return s->test_info != nullptr ? s->test_info[0] : nullptr;
}

// Value column k (1 or 2) of the compared variable.
void declare_value(const ProcState* s, void* data, const HostVarInfo* vi, char* cell, int k) {
  const bool numeric = vi->type == HOST_VAR_NUMERIC;
  char path[16];
  std::snprintf(path, sizeof path, numeric ? "StrNumVar%i" : "StrChrVar%i", k);
  const bool use_label = vi->label_length > 0;
  HostString* label = host_text(use_label ? vi->label : vi->name, use_label ? vi->label_length : vi->name_length);
  // A character column is read no further than its 256-byte cell.
  const int32_t rule = (s->level_context != nullptr && s->level_context->design != nullptr)
                           ? s->level_context->design->class_width_rule
                           : 0;
  // Numeric columns use the format's width, or 99 when there is none. Character columns prefer a
  // positive class width rule over the variable's length, capped at the cell size: a 300-byte
  // variable without a rule gets 256, with a rule of 16 it gets 16.
  ObjectProperty width =
      numeric ? prop_int(PROP_NUM_WIDTH, vi->display_width > 0 ? vi->display_width : kDefaultNumericWidth)
              : prop_int(PROP_CHAR_LENGTH,
                         std::min<int32_t>(rule > 0 ? rule : vi->length, static_cast<int32_t>(VALUE_CELL_BYTES)));
  table_declare(data,
                {prop_pointer(PROP_VAR_DESC, OBJ_TYPE_DATA_PTR, vi), width, prop_cell(cell), prop_template_text(path),
                 prop_string(PROP_DYN_NAME, host_text("StrVarLab", 9)), prop_string(PROP_VALUE, label)});
}

// Fills everything the two passes have in common. The adjustment and step-down items are left to
// the caller, which sets them between the passes. Covariance and scores are only pointed to, so
// the test must stay alive until both passes have run.
void fill_request(const OutputObjects* s, const MultipleComparisonRequest* mc, const HomogeneityTest* t, int32_t L,
                  int32_t control, AdjustmentRequest* r) {
  *r = AdjustmentRequest{};
  r->levels = L;
  r->family = mc->family;
  r->control = mc->family == FAMILY_CONTROL ? control : 0;
  r->item12 = ordinary_missing();
  r->item27 = 1.0;
  r->covariance = t->covariance;
  r->scores = t->scores;
  r->alpha = kDefaultAlpha;
  r->acc = kDefaultAcc;
  r->eps = kDefaultEps;
  r->timeinc = kDefaultTimeinc;
  if (mc->adjustment == ADJUST_SIMULATE) {
    r->alpha = mc->alpha;
    r->acc = mc->acc;
    r->eps = mc->eps;
    r->nsamp = mc->nsamp;
    r->sim_report = mc->simulate_report;
    r->timeinc = mc->timeinc;
    // A local copy goes to set_random_seed, so the request receives whatever seed the call leaves
    // there while the statement's own seed stays unchanged.
    int32_t seed = mc->seed;
    set_random_seed(&seed, 1);
    r->seed = seed;
  }
  r->output_manager = s->output_manager;
}

}  // namespace

int write_survival_differences(ProcState* s) {
  const NpmleResults* results = s->results;
  const HomogeneityTest* t = results != nullptr ? results->test : nullptr;
  MultipleComparisonRequest* mc = s->mc_request;
  if (t == nullptr || mc == nullptr || t->design_kind == DESIGN_SINGLE || t->scores == nullptr ||
      t->covariance == nullptr) {
    proc_raise_rc(s, STEP_RC_ERROR);
    return STEP_RC_ERROR;
  }
  const ComparedLevels lv = compared_levels(s, t);
  // Level indexes address both the level records and the score vector, so L is limited to the
  // smaller count and never negative.
  const int32_t L = std::max(0, std::min(lv.count, t->n));
  int32_t control = find_control_level(s, mc, L);
  // Falls back to the first level if the index does not fit L. With L = 0 the loops below add no
  // rows.
  if (control < 0 || control >= L) control = 0;

  // First pass: the unadjusted p-values; second: the adjusted ones.
  AdjustmentRequest request;
  fill_request(s, mc, t, L, control, &request);
  request.adjustment = ADJ_CODE_NONE;
  PassResult raw = run_pass(s, &request);
  // The same request is reused, so levels, control, seed and simulation settings match the first
  // pass.
  request.family = mc->family;
  request.adjustment = mc->adjustment;
  request.stepdown_type = mc->stepdown_type;
  request.stepdown_report = mc->stepdown_report;
  request.logical_count = mc->logical_count;
  request.zero_item = 0;
  request.order = mc->order;
  request.maxtime = mc->stepdown_maxtime;
  PassResult adjusted = run_pass(s, &request);

  // The table.
  auto* cells = static_cast<DiffCells*>(table_alloc(s, sizeof(DiffCells)));
  // Two adjacent cells: the first holds level i's value, the second level j's.
  auto* values = static_cast<char*>(table_alloc(s, 2 * VALUE_CELL_BYTES));
  const HostVarInfo* vi = compared_variable(s, lv);
  void* data = table_create(s, "SurvivalDiff", host_msg_text(MSGSET_COMMON, MSG_SURVIVAL_DIFFERENCES_TITLE));
  s->out_slot[kSlotData] = data;
  if (vi != nullptr) {
    declare_value(s, data, vi, values, 1);
    declare_value(s, data, vi, values + VALUE_CELL_BYTES, 2);
  }
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("ChiSq"),
                       prop_label_msg(MSGSET_COMMON, MSG_DIFFERENCES_CHISQ_LABEL), prop_cell(&cells->chisq)});
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("Raw"), prop_cell(&cells->raw)});
  const AdjustedColumn column = adjusted_column(mc->adjustment, mc->family, mc->stepdown_type != STEPDOWN_NONE);
  // The column's name and label vary with the adjustment, such as StepdownTukey, while the
  // template name stays "Adjusted" for all of them.
  table_declare(data,
                {prop_type(COLUMN_DOUBLE), prop_name_text(column.name), prop_label_msg(MSGSET_COMMON, column.label),
                 prop_cell(&cells->adjusted), prop_template_text("Adjusted")});
  void* handle = table_bind(s, data, PROP_POSITIONAL, nullptr, "Anls.CENSURV.SurvivalDiff");
  s->out_slot[kSlotHandle] = handle;

  const double* U = t->scores;
  const double* V = t->covariance;
  int32_t row = 0;
  // Writes one row for levels i and j. P-values are picked by row number alone, so the loops below
  // must visit the pairs in the driver's order.
  auto add = [&](int32_t i, int32_t j) {
    if (lv.records != nullptr) {
      copy_level_value(&lv.records[i], 0, values, VALUE_CELL_BYTES);
      copy_level_value(&lv.records[j], 0, values + VALUE_CELL_BYTES, VALUE_CELL_BYTES);
    }
    // The covariance is stored packed, hence packed_index. With variances 4 and 3, covariance 1
    // and scores 3 and -2, d is 4 + 3 - 2 = 5 and the chi-square 25 / 5 = 5.
    const double d = V[packed_index(i, i)] + V[packed_index(j, j)] - 2.0 * V[packed_index(i, j)];
    cells->chisq = d > kTinyVariance ? (U[i] - U[j]) * (U[i] - U[j]) / d : ordinary_missing();
    cells->raw = raw.at(row);
    cells->adjusted = adjusted.at(row);
    ++row;
    table_add_row(data);
  };
  if (mc->family == FAMILY_CONTROL) {
    // With L = 4 and control 2 the rows are (0,2), (1,2), (3,2).
    for (int32_t i = 0; i < L; ++i)
      if (i != control) add(i, control);
  } else {
    // With L = 4 the rows are (0,1), (0,2), (0,3), (1,2), (1,3), (2,3), numbered 0 to 5.
    for (int32_t i = 0; i + 1 < L; ++i)
      for (int32_t j = i + 1; j < L; ++j) add(i, j);
  }
  // The table is closed before its cells are freed, because the columns hold their addresses.
  table_close_and_emit(s, data, handle, true);
  s->out_slot[kSlotData] = s->out_slot[kSlotHandle] = nullptr;
  table_free(s, values);
  table_free(s, cells);
  raw.release();
  adjusted.release();
  return 0;
}
