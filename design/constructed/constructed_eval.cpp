// Evaluation of one constructed effect for the current observation: the
// block of values that the design row builder spreads over its columns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "design/access/level_context.h"
#include "design/constructed/constructed_options.h"
#include "design/constructed/lag_groups.h"
#include "design/records/class_level_coding.h"
#include "design/records/effect_spec.h"
#include "support/kernels/dense_kernels.h"
#include "support/math/pow_with_status.h"
#include "hostif/missing_value.h"

namespace {

// A nonzero weight total this close to zero is not divided by; eval_multimember clears the block
// instead.
constexpr double kTotalFloor = 1.110223024625157e-12;

// A base of exactly 0 gives 0 even for power 0, so a step column turns to 1 just above its knot,
// not at it.
double positive_power(double base, int p) {
  if (base <= 0) return 0.0;
  if (p == 0) return 1.0;
  int status = 0;
  return pow_with_status(base, p, &status);
}

// Power of knot j: the degree, one less for each earlier copy of the same knot.
int knot_power(const double* t, int j, int degree) {
  // Copies must be adjacent to be counted: knots 1, 2, 2, 2 with degree 3 get powers 3, 3, 2, 1.
  int p = degree;
  for (int i = j - 1; i >= 0 && t[i] == t[j]; --i) --p;
  return std::max(p, 0);
}

// Adds each member's weight to the column that level_maps gives its level, so two members at the
// same level put 2 in one column. The additions need a buffer zeroed beforehand, which
// eval_constructed_effect does.
void eval_multimember(LevelContext* c, ConstructedEffect* ce) {
  const bool weighted = ce->continuous_count > 0;
  double total = 0;
  for (int m = 0; m < ce->class_count; ++m) {
    const int level = c->class_levels[ce->class_members[m]];
    if (level < 0) continue;
    const double w = weighted ? c->continuous_values[ce->continuous[m]] : 1.0;
    total += w;
    ce->buffer[ce->level_maps[m][level]] += w;
  }
  ce->total_weight = total;
  // Scaling makes the columns sum to 1: weights 1 and 3 become 0.25 and 0.75. A total of exactly 0
  // leaves the block as summed.
  if (ce->multimember[1] && total != 0) {
    if (std::fabs(total) <= kTotalFloor) std::fill(ce->buffer, ce->buffer + ce->value_count, 0.0);
    else vec_scale(ce->buffer, ce->buffer, ce->value_count, 1.0 / total);
  }
}

// One CLASS member's block (kinds 2 and 5); returns its width.
int class_block(LevelContext* c, int var, int level, double* out) {
  const ModelDesign* d = c->design;
  const DesignVariable& v = d->class_vars[var];
  const bool reduced = (d->flags & DESIGN_REDUCED_RANK) != 0;
  const int width = reduced ? v.level_count - 1 : v.level_count;
  // A stored row of values takes precedence over the level, even when the level is missing.
  if (c->value_rows != nullptr && c->value_rows[var] != nullptr) {
    std::copy(c->value_rows[var], c->value_rows[var] + width, out);
  } else if (level < 0) {
    std::fill(out, out + width, ordinary_missing());
  } else if (reduced) {
    code_class_level(&v, out, level, width, 1.0);
  } else {
    // Writes a single 1 and relies on the caller for the zeros around it.
    out[level] = 1.0;
  }
  return width;
}

// Continuous values come first, then the CLASS blocks in member order;
// label_constructed_effect_levels builds its labels in the same order.
void eval_collection(LevelContext* c, ConstructedEffect* ce) {
  int at = 0;
  for (int k = 0; k < ce->continuous_count; ++k) ce->buffer[at++] = c->continuous_values[ce->continuous[k]];
  for (int m = 0; m < ce->class_count; ++m)
    at += class_block(c, ce->class_members[m], c->class_levels[ce->class_members[m]], ce->buffer + at);
}

void eval_spline(LevelContext* c, ConstructedEffect* ce) {
  const SplineOptions& o = *ce->spline;
  const int d = o.degree;
  for (int m = 0; m < ce->continuous_count; ++m) {
    const double x = c->continuous_values[ce->continuous[m]];
    double* block = ce->buffer + static_cast<int64_t>(m) * o.columns_per_variable;
    const double* t = o.knot_vectors[m];
    const int K = o.knots_per_variable[m];
    if (o.basis == 1) {
      int cursor = d;
      double* B = o.work;
      // The work array is cut into d + 1 basis values and two scratch areas of d each; for degree
      // 3 they start at 0, 4 and 7 of 10 doubles.
      bspline_basis(x, d, K, &cursor, t, B, o.work + d + 1, o.work + 2 * d + 1);
      const int at = cursor - d;
      for (int j = 0; j <= d; ++j)
        if (at + j >= 0 && at + j < o.columns_per_variable) block[at + j] = B[j];
      continue;
    }
    // Columns run constant, powers of x, then knots: degree 3, mode 2 and 4 knots give 1 + 3 + 4 =
    // 8.
    int at = 0;
    if (o.boundary_mode == 2) block[at++] = 1.0;
    if (!o.no_end_knots) {
      if (o.boundary_mode >= 1) {
        double power = x;
        for (int p = 1; p <= d; ++p, power *= x) block[at++] = power;
      }
      for (int j = 0; j < K; ++j) block[at++] = positive_power(x - t[j], knot_power(t, j, d));
    } else {
      if (o.boundary_mode >= 1) block[at++] = x;
      // K knots give K - 2 columns, each linear beyond the last knot because the cubic and square
      // terms cancel. With knots 0, 1, 2 the column is 6, 9, 12 at x = 3, 4, 5. The divisors need
      // distinct knots, which prepare_spline checks.
      if (K > 2) {
        const double last = t[K - 1], before = t[K - 2];
        const double tail = positive_power(x - last, 3);
        const double common = (positive_power(x - before, 3) - tail) / (last - before);
        for (int j = 0; j <= K - 3; ++j)
          block[at++] = (positive_power(x - t[j], knot_power(t, j, 3)) - tail) / (last - t[j]) - common;
      }
    }
  }
}

void eval_polynomial(LevelContext* c, ConstructedEffect* ce) {
  const PolynomialOptions& o = *ce->polynomial;
  for (int i = 0; i < o.variable_count; ++i) {
    double x = c->continuous_values[o.variables[i]];
    if (!std::isnan(x)) {
      if ((o.standardize & 1) && o.centres) x -= o.centres[i];
      if ((o.standardize & 2) && o.scales) x /= o.scales[i];
    }
    o.work[i] = x;
  }
  // A record for one term writes it at buffer[0]; otherwise all terms are written in order.
  const int first = ce->poly_term >= 0 ? ce->poly_term : 0;
  const int last = ce->poly_term >= 0 ? ce->poly_term + 1 : o.term_count;
  for (int t = first; t < last; ++t) {
    double v = 1.0;
    // Powers are repeated positions: the list 0, 0, 1 with values 2 and 3 gives 2 * 2 * 3 = 12.
    for (int j = o.term_offsets[t]; j < o.term_offsets[t + 1]; ++j) v *= o.work[o.term_list[j]];
    ce->buffer[t - first] = std::isnan(v) ? ordinary_missing() : v;
  }
}

}  // namespace

void eval_constructed_effect(LevelContext* c, ConstructedEffect* ce) {
  ModelDesign* d = c->design;
  ConstructedEffect* owner = ce;
  if (ce->not_first_column) {
    owner = &d->constructed[ce->basis_owner];
    // The owner's pass filled the whole basis, and this record's buffer points into it. Nothing
    // here clears the flag, so one left set from an earlier observation would keep the old values.
    if (owner->values_computed) return;
  }
  if (owner->buffer == nullptr || owner->value_count <= 0) return;
  // A spline whose columns are split over records keeps its whole basis in
  // its first record's buffer.
  int64_t size = owner->value_count;
  // With one record per column value_count is 1, yet the B-spline branch writes only d + 1 entries
  // of each block; clearing less than the whole basis would leave values of the previous
  // observation.
  if (owner->type == 3 && owner->spline != nullptr)
    size = std::max<int64_t>(size, int64_t(owner->spline->columns_per_variable) * owner->continuous_count);
  std::fill(owner->buffer, owner->buffer + size, 0.0);
  switch (owner->type) {
    case 1:
      eval_multimember(c, owner);
      break;
    case 2:
      eval_collection(c, owner);
      break;
    case 3:
      if (owner->spline) eval_spline(c, owner);
      break;
    case 4:
      if (owner->polynomial) eval_polynomial(c, owner);
      break;
    case 5:
      if (owner->lag) lag_eval_block(c, owner);
      break;
    default:
      break;
  }
  if (ce->not_first_column || ce->part_of_split) owner->values_computed = 1;
}

int lag_class_block(LevelContext* c, int var, int level, double* out) { return class_block(c, var, level, out); }
