// Spline options of an EFFECT statement: entries and flag bits read into a
// SplineOptions record, with the corrections the combinations call for.
#include <algorithm>
#include <cmath>
#include <vector>

#include "design/records/design_host.h"
#include "design/constructed/constructed_options.h"
#include "design/constructed/statement_entries.h"
#include "design/records/model_design.h"
#include "hostif/message_ids.h"
#include "support/host/host_access.h"
#include "hostif/missing_value.h"

namespace {

// Reads the flags and entries of one EFFECT statement into a SplineOptions record, then corrects
// combinations that do not go together. The steps run in a fixed order, because the knot step
// relies on the method, basis and degree already corrected. Most corrections warn and carry on,
// while too few knots for a full B-spline vector, or repeated knots without end knots, raise an
// error status and return 1. spline_split_columns works out from the finished record how many
// columns a split effect takes.
void warn(ModelDesign* d, int number, const HostMsgArg* args = nullptr, int n = 0, bool raise = true) {
  host_message(MSGSET_DESIGN, number, args, n);
  if (raise) design_raise_status(d, STEP_RC_WARNING);
}

}  // namespace

int spline_effect_options(ModelDesign* d, SplineOptions* o, int, const StatementNode* s, const char* name,
                          int name_length) {
  const uint8_t f0 = s->flags[0];
  const HostMsgArg effect = host_arg_text(name, name_length);
  o->no_end_knots = (f0 & 0x40) != 0;
  o->split = (f0 & 0x20) != 0;
  o->knot_method = static_cast<uint8_t>(entry_number(s, 13, 1));
  const int basis = static_cast<int>(entry_number(s, 10, 3));
  // Basis 3, the default, leaves the choice to the end-knot flag: 2 when end knots are dropped,
  // otherwise 1.
  o->basis = static_cast<uint8_t>(basis == 3 ? (o->no_end_knots ? 2 : 1) : basis);
  // Bit 0x02 wins over 0x04 when both are set; with neither the mode is 2.
  o->boundary_mode = (f0 & 0x02) ? 0 : (f0 & 0x04) ? 1 : 2;
  o->repeated_boundary = (f0 & 0x01) != 0;
  o->per_column_split = (f0 & 0x10) != 0 || (d->flags2 & DESIGN2_SPLIT_SPLINES) != 0;
  o->degree = static_cast<int32_t>(entry_number(s, 5, 3));
  // A bound that was not given is stored as missing, which knot placement recognises and replaces
  // by its own edge.
  o->lower = entry_given(s, 6) ? entry_number(s, 6, 0) : ordinary_missing();
  o->upper = entry_given(s, 7) ? entry_number(s, 7, 0) : ordinary_missing();
  const bool bounds = entry_given(s, 6) || entry_given(s, 7);

  // 1 to 4: the basis and its options.
  if (o->basis == 1 && o->no_end_knots) {
    warn(d, MSG_NATURAL_SPLINE_TPF_BASIS, &effect, 1);
    // Changed before the next test, so this spline also goes through the corrections for basis 2.
    o->basis = 2;
  }
  if (o->basis == 2) {
    if (o->knot_method == 2) {
      warn(d, MSG_TPF_NO_KNOTS_BY_SCALES);
      // From here it counts as equally spaced, so the knot number is read from entry 8 below, with
      // 3 as the default.
      o->knot_method = 1;
    }
    if (bounds) warn(d, MSG_TPF_BOUNDARY_KNOTS_IGNORED);
    if (o->repeated_boundary) warn(d, MSG_TPF_DATA_BOUNDARY_KNOTS);
    if (o->knot_method == 6) {
      warn(d, MSG_TPF_FULL_KNOT_VECTOR);
      // The listed values are kept but now stand for interior knots only.
      o->knot_method = 3;
    }
  } else {
    if (o->repeated_boundary && bounds) {
      warn(d, MSG_DATA_BOUNDARY_KNOTS_IGNORED);
      o->lower = o->upper = ordinary_missing();
    }
    if (o->knot_method == 6 && bounds) {
      warn(d, MSG_FULL_KNOTS_BOUNDARY_IGNORED);
      o->lower = o->upper = ordinary_missing();
    }
  }
  // Must come before the knot list is read, since the degree sets how often a knot may repeat.
  if (o->no_end_knots && o->degree != 3) {
    warn(d, MSG_NATURAL_SPLINE_DEGREE_IGNORED);
    o->degree = 3;
  }
  // 5: knots by method.
  switch (o->knot_method) {
    case 1:
    case 5:
      o->knot_count = static_cast<int32_t>(entry_number(s, 8, 3));
      break;
    case 2:
      o->first_scale = static_cast<int32_t>(entry_number(s, 11, 0));
      o->last_scale = static_cast<int32_t>(entry_number(s, 12, 7));
      o->split = 1;
      break;
    default: {
      int n = 0;
      const double* list = entry_doubles(s, 9, &n);
      std::vector<double> kept;
      int run = 0;
      bool cut = false;
      for (int i = 0; i < n; ++i) {
        // Counts repeats among neighbours of the given list. With degree 1 a knot may occur twice,
        // so 2, 2, 2, 5 is kept as 2, 2, 5. Equal values that are not adjacent are not matched.
        run = (i > 0 && list[i] == list[i - 1]) ? run + 1 : 1;
        if (run > o->degree + 1) {
          cut = true;
          continue;
        }
        kept.push_back(list[i]);
      }
      if (cut) {
        HostMsgArg args[2] = {effect, host_arg_int(o->degree + 1)};
        warn(d, MSG_SPLINE_KNOTS_REPEATED, args, 2);
      }
      o->knot_count = static_cast<int32_t>(kept.size());
      // One element is allocated even for an empty list, so knot_list is not null after a list
      // method.
      o->knot_list = design_host::alloc_zero<double>(design_host::general_pool(), std::max<size_t>(kept.size(), 1));
      std::copy(kept.begin(), kept.end(), o->knot_list);
      // A cubic needs at least 6 listed knots, counted after surplus repeats were dropped.
      if (o->knot_method == 6 && o->basis == 1 && o->knot_count < 2 * o->degree) {
        HostMsgArg args[2] = {host_arg_int(o->degree), host_arg_int(2 * o->degree)};
        host_message(MSGSET_DESIGN, MSG_BSPLINE_TOO_FEW_KNOTS, args, 2);
        design_raise_status(d, STEP_RC_INTERNAL);
        return 1;
      }
    }
  }
  // 6: a natural spline's listed knots must be distinct.
  if (o->no_end_knots && o->knot_list != nullptr)
    for (int i = 1; i < o->knot_count; ++i)
      if (o->knot_list[i] == o->knot_list[i - 1]) {
        // The filter above still lets a knot occur degree + 1 times, so duplicates have to be
        // caught here.
        host_message(MSGSET_DESIGN, MSG_SPLINE_EFFECT_KNOTS_NOT_DISTINCT, &effect, 1);
        design_raise_status(d, STEP_RC_INTERNAL);
        return 1;
      }
  return 0;
}

// Without per-column splitting an effect stays one piece. Otherwise the result follows the basis
// width: a cubic B-spline with 3 interior knots gives 3 + 3 + 1 = 7, and at scale 2 it gives 3 + 4
// + 1 = 8.
int spline_split_columns(const SplineOptions* o, int scale) {
  if (!o->per_column_split) return 1;
  const int K = o->no_end_knots ? 3 : o->degree;
  if (o->knot_method == 2) return K + (1 << scale) + 1;
  if (o->knot_method == 6 && o->basis == 1) return o->knot_count - K + (K != 0 ? 1 : 0);
  if (o->basis == 2) {
    // Dropping the end knots costs two columns, but the count does not go below zero.
    int n = std::max(o->knot_count - (o->no_end_knots ? 2 : 0), 0);
    if (o->boundary_mode != 0) n += (o->boundary_mode > 1 ? 1 : 0) + (o->no_end_knots ? 1 : K);
    return n;
  }
  return K + o->knot_count + 1;
}
