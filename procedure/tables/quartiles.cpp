// Quartiles: the 75th, 50th and 25th percentiles of the failure-time
// distribution read off the NPMLE, with confidence limits found by asking,
// interval by interval, whether the quartile's survival level lies inside
// the pointwise confidence interval of the estimate (the CONFTYPE transform).
#include <cfloat>
#include <cmath>
#include <numeric>

#include "public/interval_ends.h"
#include "public/npmle_api.h"
#include "hostif/message_ids.h"
#include "hostif/services/runtime_services.h"
#include "procedure/proc_state.h"
#include "procedure/tables/ci_accepts.h"
#include "procedure/tables/estimate_tables.h"
#include "procedure/tables/table_sequence.h"
#include "procedure/tables/value_columns.h"
#include "support/host/host_access_output.h"
#include "hostif/missing_value.h"

namespace {

constexpr int kSlotData = 6;
constexpr int kSlotHandle = 7;
// F within this of p counts as reaching p (the estimate's own rounding).
constexpr double kReachTolerance = 1e-12;
// F within this of p is a tie: the quartile is the mid-point of two right ends.
constexpr double kTieTolerance = 1e-10;
constexpr int32_t kTimeDecimals = 4;

struct QuartileCells {
  double percent;   // Percent
  double estimate;  // Estimate
  double lower;     // LowerLimit
  double upper;     // UpperLimit
};

// Right end i, missing where the interval has none.
double right_end_or_missing(const SampleEstimate* c, int32_t i) {
  return right_end_unbounded(c->left_ends[i], c->right_ends[i]) ? ordinary_missing() : c->right_ends[i];
}

// The row of quartile p: the estimate and the limits (see the header comment).
QuartileCells quartile_row(const SampleEstimate* c, double p, double z, CiAcceptsFn accepts) {
  const int32_t m = c->m;
  QuartileCells q{p * 100, ordinary_missing(), ordinary_missing(), ordinary_missing()};
  bool found = false, lower_found = false, upper_set = false;
  for (int32_t i = 0; i < m; ++i) {
    if (!found && c->cdf[i] + kReachTolerance > p) {
      found = true;
      q.estimate = right_end_or_missing(c, i);
      // (std::midpoint: a right end at DBL_MAX must not overflow the sum.)
      if (i < m - 1 && std::fabs(c->cdf[i] - p) < kTieTolerance &&
          !right_end_unbounded(c->left_ends[i + 1], c->right_ends[i + 1]))
        q.estimate = std::midpoint(c->right_ends[i], c->right_ends[i + 1]);
    }
    double se = c->imp_var[i] > 0 ? std::sqrt(c->imp_var[i]) : 0;
    if (!(se > 0)) continue;  // takes no part in the limits
    bool in = accepts(c->surv[i], 1 - p, se, z) != 0;
    if (in && !lower_found) {
      lower_found = true;
      q.lower = right_end_or_missing(c, i);
    } else if (in) {
      upper_set = true;
      q.upper = i < m - 1 ? right_end_or_missing(c, i + 1) : ordinary_missing();
    } else if (lower_found && !upper_set) {
      upper_set = true;
      q.upper = right_end_or_missing(c, i);
    }
  }
  return q;
}

}  // namespace

int write_quartiles(ProcState* state, const SampleEstimate* c) {
  if (c == nullptr || c->m <= 0 || c->imp_var == nullptr) {
    proc_raise_rc(state, STEP_RC_ERROR);
    return STEP_RC_ERROR;
  }
  const double level = (1 - state->alphaqt) * 100;
  CiAcceptsFn accepts = ci_accepts_for(state->conftype);
  auto* cells = static_cast<QuartileCells*>(table_alloc(state, sizeof(QuartileCells)));
  ValueCells values = value_cells_alloc(state);

  void* data = table_create(state, "Quartiles", host_msg_text(MSGSET_COMMON, MSG_QUARTILES_TITLE));
  state->out_slot[kSlotData] = data;
  declare_value_columns(state, data, values);
  HostMsgArg level_arg = host_arg_double(level);
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("Percent"),
                       prop_label_msg(MSGSET_COMMON, MSG_PERCENT_LABEL), prop_cell(&cells->percent)});
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("Estimate"),
                       prop_label_msg(MSGSET_COMMON, MSG_POINT_ESTIMATE_LABEL), prop_cell(&cells->estimate)});
  table_declare(
      data, {prop_type(COLUMN_CHAR), prop_name_text("Transform"), prop_label_msg(MSGSET_COMMON, MSG_TRANSFORM_LABEL),
             prop_int(PROP_CHAR_LENGTH, sizeof state->conftype_name), prop_cell(state->conftype_name)});
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("LowerLimit"),
                       prop_string(PROP_LABEL, host_msg_text_format(MSGSET_PROC, MSG_LOWER_LIMIT_LABEL, &level_arg, 1)),
                       prop_cell(&cells->lower)});
  table_declare(data, {prop_type(COLUMN_DOUBLE), prop_name_text("UpperLimit"),
                       prop_string(PROP_LABEL, host_msg_text_format(MSGSET_PROC, MSG_UPPER_LIMIT_LABEL, &level_arg, 1)),
                       prop_cell(&cells->upper)});
  void* handle = table_bind(state, data, PROP_POSITIONAL, "Quartile Estimates", "Anls.CENSURV.Quartiles",
                            {{"TimeNDec", false, kTimeDecimals, 0}, {"Confidence", true, 0, level}});
  state->out_slot[kSlotHandle] = handle;
  fill_value_cells(state, values, c->stratum, c->group);

  // p = (3 - k)·25/100: the 75th, 50th and 25th percentiles in this order.
  for (int k = 0; k < 3; ++k) {
    *cells = quartile_row(c, (3 - k) * 25 / 100.0, state->z_alphaqt, accepts);
    table_add_row(data);
  }
  table_close_and_emit(state, data, handle);
  state->out_slot[kSlotData] = nullptr;
  state->out_slot[kSlotHandle] = nullptr;
  value_cells_free(state, &values);
  table_free(state, cells);
  return 0;
}
