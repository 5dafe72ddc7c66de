// The trend test: with scores c_r for the compared levels (the values of a
// numeric compared variable, else 1, 2, ..., L), T = c'U is normal with
// variance c'Vc under equal survival; z = T / sqrt(c'Vc) with its two-sided
// and one-sided normal probabilities.
#include <algorithm>
#include <cmath>

#include "design/records/model_design.h"
#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "procedure/proc_state.h"
#include "procedure/tables/table_sequence.h"
#include "procedure/tables/test_tables.h"
#include "procedure/tables/value_columns.h"
#include "support/kernels/dense_kernels.h"
#include "support/math/probability.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"

namespace {

constexpr int kSlotHandle = 2;
constexpr int kSlotScores = 8;
constexpr int kSlotTest = 9;
constexpr int32_t kHostNumeric = 1;
// A standard error at or below this (about sqrt of the smallest normal
// double) cannot divide the statistic.
constexpr double kSmallestStdErr = 1.491668147e-154;

struct TrendCells {
  double group;  // Group: the level's number as its label shows it
  double score;  // Score
};

struct TrendTestCells {
  double statistic, stderr_, z, probz, lower, upper;
};

// c_r: the first compared variable's value when it is numeric, else r + 1.
void trend_scores(const ComparedLevels& lv, int32_t L, double* c) {
  for (int32_t r = 0; r < L; ++r) {
    c[r] = r + 1;
    if (lv.records == nullptr) continue;
    const LevelRecord& rec = lv.records[r];
    if (rec.var_types != nullptr && rec.level_values != nullptr && rec.var_types[0] == kHostNumeric)
      c[r] = static_cast<const LevelValue*>(rec.level_values)->number;
  }
}

void write_trend_scores(ProcState* s, const ComparedLevels& lv, int32_t L, const double* c) {
  ValueCells values = value_cells_alloc(s);
  auto* cells = static_cast<TrendCells*>(table_alloc(s, sizeof(TrendCells)));
  void* data = table_create(s, "TrendScores", host_msg_text(MSGSET_COMMON, MSG_TREND_SCORES_TITLE));
  s->out_slot[kSlotScores] = data;
  if (lv.vars > 0)
    table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("Group"),
                         prop_label_msg(MSGSET_COMMON, MSG_GROUP_LABEL), prop_cell(&cells->group)});
  for (int32_t k = 0; k < lv.vars; ++k) declare_value_column(s, data, values, lv.first_var + k, false);
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("Score"),
                       prop_label_msg(MSGSET_COMMON, MSG_TREND_SCORES_TITLE), prop_cell(&cells->score)});
  void* handle = table_bind(s, data, PROP_POSITIONAL, nullptr, "Anls.CENSURV.TrendScores");
  s->out_slot[kSlotHandle] = handle;
  for (int32_t r = 0; r < L; ++r) {
    const int32_t number = compared_level_number(lv, r);
    if (number < 0) continue;
    // Groups are shown counted from 1; strata carry their 1-based number.
    cells->group = lv.strata ? number : number + 1;
    if (lv.strata) fill_value_cells(s, values, r, -1);
    else fill_value_cells(s, values, -1, r);
    cells->score = c[r];
    table_add_row(data);
  }
  table_close_and_emit(s, data, handle, true);
  s->out_slot[kSlotScores] = s->out_slot[kSlotHandle] = nullptr;
  table_free(s, cells);
  value_cells_free(s, &values);
}

}  // namespace

int write_trend_tests(ProcState* s) {
  const NpmleResults* results = s->results;
  const HomogeneityTest* t = results != nullptr ? results->test : nullptr;
  if (t == nullptr || t->design_kind == DESIGN_SINGLE || t->n <= 0 || t->covariance == nullptr) {
    proc_raise_rc(s, STEP_RC_ERROR);
    return STEP_RC_ERROR;
  }
  const ComparedLevels lv = compared_levels(s, t);
  const int32_t L = t->n;
  auto* c = static_cast<double*>(table_alloc(s, sizeof(double) * static_cast<size_t>(L)));
  auto* work = static_cast<double*>(table_alloc(s, sizeof(double) * static_cast<size_t>(L)));
  trend_scores(lv, std::min(L, lv.count), c);
  for (int32_t r = lv.count; r < L; ++r) c[r] = r + 1;
  if (!s->nodetail) write_trend_scores(s, lv, std::min(L, lv.count), c);

  auto* cells = static_cast<TrendTestCells*>(table_alloc(s, sizeof(TrendTestCells)));
  void* data = table_create(s, "TrendTests", host_msg_text(MSGSET_COMMON, MSG_TREND_TESTS_TITLE));
  s->out_slot[kSlotTest] = data;
  const struct {
    const char* name;
    int32_t label;
    double* cell;
  } columns[] = {
      {"TestStatistic", 3107, &cells->statistic},
      {"StdErr", 3108, &cells->stderr_},
      {"zScore", 3109, &cells->z},
      {"Probz", 3125, &cells->probz},
      {"LowerProbz", 3126, &cells->lower},
      {"UpperProbz", 3127, &cells->upper},
  };
  for (const auto& col : columns)
    table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text(col.name), prop_label_msg(MSGSET_COMMON, col.label),
                         prop_cell(col.cell)});
  void* handle = table_bind(s, data, PROP_POSITIONAL, nullptr, "Anls.CENSURV.TrendTests");
  s->out_slot[kSlotHandle] = handle;
  // T = c'U, s^2 = c'Vc.
  cells->statistic = dot_product(c, t->scores, L);
  double var = 0;
  sym_packed_sandwich(t->covariance, L, c, 1, &var, work, 0);
  cells->stderr_ = var > 0 ? std::sqrt(var) : 0;
  if (!(cells->stderr_ > kSmallestStdErr)) {
    cells->z = cells->probz = cells->lower = cells->upper = ordinary_missing();
  } else {
    const double z = cells->statistic / cells->stderr_;
    cells->z = z;
    // Each tail from the side where it is small, so that neither is lost
    // to 1 - (a number near 1).
    if (z < 0) {
      cells->lower = normal_cdf(z);
      cells->upper = 1 - cells->lower;
    } else {
      cells->upper = normal_cdf(-z);
      cells->lower = 1 - cells->upper;
    }
    cells->probz = 2 * std::min(cells->lower, cells->upper);
  }
  table_add_row(data);
  table_close_and_emit(s, data, handle, true);
  s->out_slot[kSlotTest] = s->out_slot[kSlotHandle] = nullptr;
  table_free(s, cells);
  table_free(s, work);
  table_free(s, c);
  return 0;
}
