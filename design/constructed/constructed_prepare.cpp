// Data-dependent preparation of constructed effects after levelization:
// standardization sums, lag maps, percentile and spline knots, polynomial
// centres and scales, multimember level unions; and the per-observation
// check that an effect's constructed members can be evaluated.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "design/records/design_host.h"
#include "design/access/level_context.h"
#include "design/constructed/constructed_options.h"
#include "design/constructed/lag_groups.h"
#include "design/constructed/percentile_files.h"
#include "design/constructed/spline_knots.h"
#include "design/records/effect_spec.h"
#include "hostif/message_ids.h"
#include "support/host/host_access.h"

namespace {

const HostVarInfo* continuous_info(const ModelDesign* d, int k) { return d->continuous_vars[k].info; }

// A variable without info is reported with an empty name.
void say_variable(int number, const HostVarInfo* info) {
  HostMsgArg a = host_arg_text(info ? info->name : "", info ? info->name_length : 0);
  host_message(MSGSET_DESIGN, number, &a, 1);
}

void say_label(int number, const ConstructedEffect& ce) {
  HostMsgArg a = host_arg_text(ce.label_name, ce.label_name_length);
  host_message(MSGSET_DESIGN, number, &a, 1);
}

// Standardization sums over the usable observations (frequencies floored; weights for the second record).
void standardization_pass(LevelContext* c) {
  ModelDesign* d = c->design;
  // Receives the extra values of the lookup, which are not used here; at least one element keeps
  // the pointer valid.
  std::vector<double> extra(static_cast<size_t>(std::max(c->extra_count, 1)));
  reinterpret_cast<ContextEntryFn>(c->pass_start_entry)(c);
  while (reinterpret_cast<ContextEntryFn>(c->next_obs_entry)(c)) {
    double weight = 1, frequency = 1;
    if (lookup_observation_levels(c, extra.data(), &weight, &frequency) != 0) continue;
    // Written as a negated test so that a missing (NaN) weight is skipped along with zero and
    // negative ones.
    if (c->weight_vars != nullptr && !(weight > 0)) continue;
    double f = 1;
    if (d->freq_var != nullptr || c->freq_var != nullptr) {
      // A frequency below 1 (possible with fractional or allowed zero values) counts no observation.
      if (!(frequency >= 1)) continue;
      // A frequency of 2.7 counts as 2 observations.
      f = std::floor(frequency);
    }
    const double w = c->weight_vars != nullptr ? weight : 1.0;
    for (int r = 0; r < 2; ++r) {
      StandardizationSums* s = d->standardization[r];
      if (s == nullptr) continue;
      // The first record weights by frequency alone, the second by frequency times weight;
      // prepare_polynomial picks one of them through the source option.
      const double m = r == 0 ? f : f * w;
      for (int i = 0; i < s->count; ++i) {
        const int v = s->variables[i];
        // Raw values: the continuous values here are centred by levelization's centre.
        const DesignVariable& dv = d->continuous_vars[v];
        double x = c->continuous_values[v];
        // Undoes the scaling of levelization: a stored 1.5 with scale 2 and centre 10 is the raw
        // value 13, which adds 3 to the first sum after the centre is taken off.
        if (!(d->flags & DESIGN_RAW_CONTINUOUS) && dv.scale > 0) x = x * dv.scale + dv.centre;
        // Summing deviations from a nearby centre loses less precision than summing raw squares;
        // prepare_polynomial adds the centre back.
        x -= dv.centre;
        s->sum1[v] += m * x;
        s->sum2[v] += m * x * x;
      }
      s->observations += 1;
      // Kept as a count in both records, so that the divisor n - 1 of the scale stays a number of
      // observations even when the sums are weighted.
      s->frequency_sum += f;
      s->weight_sum += m;
    }
  }
}

// Merges the level texts of all members into one sorted set of columns and records, per member,
// which column each level goes to. Levels a, c in one variable and b, c in another give columns a,
// b, c and the maps 0, 2 and 1, 2. eval_multimember adds through these maps.
int prepare_multimember(LevelContext* c, ConstructedEffect& ce) {
  ModelDesign* d = c->design;
  int width = 0;
  for (int m = 0; m < ce.class_count; ++m) width = std::max(width, d->class_vars[ce.class_members[m]].formatted_width);
  std::map<std::string, int> texts;
  for (int m = 0; m < ce.class_count; ++m) {
    const DesignVariable& v = d->class_vars[ce.class_members[m]];
    for (int l = 0; l < v.level_count; ++l) {
      std::string t(v.levels[l], static_cast<size_t>(v.formatted_width));
      // Padding to the widest member's width makes equal texts from variables of different widths
      // the same key; without it they would become separate columns.
      t.resize(static_cast<size_t>(width), ' ');
      texts.emplace(t, 0);
    }
  }
  int index = 0;
  // Numbers are given only after every text is in, since a later insertion can sort before an
  // earlier one.
  for (auto& [t, i] : texts) i = index++;
  HostPool* pool = c->input->pool;
  ce.column_count = index;
  ce.level_maps = design_host::alloc_zero<int32_t*>(pool, static_cast<size_t>(ce.class_count));
  for (int m = 0; m < ce.class_count; ++m) {
    const DesignVariable& v = d->class_vars[ce.class_members[m]];
    ce.level_maps[m] = design_host::alloc_zero<int32_t>(pool, static_cast<size_t>(std::max(v.level_count, 1)));
    for (int l = 0; l < v.level_count; ++l) {
      std::string t(v.levels[l], static_cast<size_t>(v.formatted_width));
      t.resize(static_cast<size_t>(width), ' ');
      ce.level_maps[m][l] = texts[t];
    }
  }
  ce.level_labels = design_host::alloc_zero<char*>(pool, static_cast<size_t>(index));
  ce.label_lengths = design_host::alloc_zero<int32_t>(pool, static_cast<size_t>(index));
  ce.longest_label = 0;
  for (const auto& [t, i] : texts) {
    // Labels drop the padding again. A level that is all blanks has length 0 but still gets one
    // allocated byte.
    size_t n = t.find_last_not_of(' ');
    n = n == std::string::npos ? 0 : n + 1;
    ce.level_labels[i] = static_cast<char*>(host_pool_alloc(pool, std::max<size_t>(n, 1), HOST_BLOCK_ZEROED));
    std::memcpy(ce.level_labels[i], t.data(), n);
    ce.label_lengths[i] = static_cast<int32_t>(n);
    ce.longest_label = std::max<int32_t>(ce.longest_label, static_cast<int32_t>(n));
  }
  return 0;
}

// Places the knots of each continuous member, then sizes the buffer for the whole basis. Returns
// 0, or 3 after a message when a member's knots cannot be used.
int prepare_spline(LevelContext* c, ConstructedEffect& ce, PercentileFiles* files) {
  ModelDesign* d = c->design;
  SplineOptions& o = *ce.spline;
  HostPool* pool = c->input->pool;
  const int members = ce.continuous_count;
  const int d_ = o.degree;
  const int g = std::max(d_, 1);
  // Method 2 doubles the knots with each scale: scale 3 gives 8.
  const int k = o.knot_method == 2 ? (1 << o.scale) : o.knot_count;
  // Leaves room for boundary knots on both sides of the interior ones, or for a full listed vector
  // if that is longer. With k = 4, degree 3 and a knot_count of 4 it is 4 + 3 + 3 + 1 = 11.
  const int room = std::max(k + d_ + g, o.knot_count) + 1;
  o.knots_per_variable = design_host::alloc_zero<int32_t>(pool, static_cast<size_t>(members));
  o.knot_vectors = design_host::alloc_zero<double*>(pool, static_cast<size_t>(members));
  o.work = design_host::alloc_zero<double>(pool, static_cast<size_t>(3 * d_ + 1));
  o.total_knots = 0;
  int columns = 0;
  for (int m = 0; m < members; ++m) {
    const int v = ce.continuous[m];
    const DesignVariable& dv = d->continuous_vars[v];
    // Takes the variable's scale as a half-range: centre 10 and scale 4 give the range 6 to 14.
    const double lo = dv.centre - dv.scale, hi = dv.centre + dv.scale;
    PercentileSource holder{};
    SortedValueSource sorted = percentile_source(files, v, &holder);
    // The total has to match how the sorted values are counted: by frequency when frequencies were
    // collected, else one per observation.
    const double total = files->with_frequencies ? files->frequency_sum : files->observations;
    double* t = design_host::alloc_zero<double>(pool, static_cast<size_t>(room));
    int knots;
    if (o.basis == 1) {
      // A negative result is a failure and its value selects the message; otherwise it is the
      // length of the knot vector.
      knots = spline_bspline_knots(o, lo, hi, sorted.read ? &sorted : nullptr, total, t);
      if (knots < 0) {
        say_variable(knots == -1 ? 91 : 63, continuous_info(d, v));
        design_raise_status(d, STEP_RC_ERROR);
        return 3;
      }
    } else {
      knots = k;
      if (spline_interior_knots(o, lo, hi, sorted.read ? &sorted : nullptr, total, k, t) != 0) {
        say_variable(MSG_SPLINE_KNOTS_OUTSIDE_RANGE, continuous_info(d, v));
        design_raise_status(d, STEP_RC_ERROR);
        return 3;
      }
      // The natural form divides by differences of knots in eval_spline, so a repeated knot would
      // divide by zero. With two knots or fewer it has no such columns and needs no check.
      if (o.no_end_knots && k > 2)
        for (int j = 1; j < k; ++j)
          if (t[j] == t[j - 1]) {
            host_message(MSGSET_DESIGN, MSG_SPLINE_KNOTS_NOT_DISTINCT);
            return 3;
          }
    }
    o.knots_per_variable[m] = knots;
    o.knot_vectors[m] = t;
    o.total_knots += knots;
    // The last member's count is kept for all, as eval_spline steps from block to block with one
    // width; the members must therefore agree on it.
    columns = spline_member_columns(o, knots);
  }
  o.columns_per_variable = columns;
  const int all = columns * members;
  // Holds every column even when each has its own record, because the later records point into
  // this buffer. Only the counts below drop to 1 in that case.
  ce.buffer = design_host::alloc_zero<double>(pool, static_cast<size_t>(std::max(all, 1)));
  ce.column_count = o.per_column_split ? 1 : all;
  ce.value_count = ce.column_count;
  return 0;
}

// Sets centres, scales and buffers for one polynomial record. Returns 0, or 4 when the sums are
// too thin to standardize from.
int prepare_polynomial(LevelContext* c, ConstructedEffect& ce) {
  ModelDesign* d = c->design;
  PolynomialOptions& o = *ce.polynomial;
  HostPool* pool = c->input->pool;
  // Centres and scales are the data's: made again for every levelization
  // (every BY group), in arrays allocated once.
  if (o.standardize != 0) {
    if (o.centres == nullptr) o.centres = design_host::alloc_zero<double>(pool, static_cast<size_t>(o.variable_count));
    if (o.scales == nullptr) o.scales = design_host::alloc_zero<double>(pool, static_cast<size_t>(o.variable_count));
    for (int i = 0; i < o.variable_count; ++i) {
      const int v = o.variables[i];
      const DesignVariable& dv = d->continuous_vars[v];
      double centre = dv.centre, scale = dv.scale;
      // Other sources keep the variable's own centre and scale, set just above.
      if (o.source == 1 || o.source == 2) {
        const StandardizationSums* s = d->standardization[o.source - 1];
        if (s == nullptr || s->weight_sum == 0) {
          say_label(MSG_POLY_CENTRE_ZERO_WEIGHT, ce);
          return 4;
        }
        // The variance below divides by n - 1, so it needs at least two observations.
        if (s->frequency_sum < 2) {
          say_label(MSG_POLY_STANDARDIZE_TOO_FEW, ce);
          return 4;
        }
        // Worked case: centre 10 and values 8, 10, 15 give sums 3 and 29 over 3 observations. The
        // mean is 10 + 3/3 = 11, the squares about it are 29 - 9/3 = 26, and the scale is the root
        // of 26/2, about 3.61.
        centre = dv.centre + s->sum1[v] / s->weight_sum;
        // The sum of squares about the mean; rounding can leave it a little
        // below 0 for a variable without spread, whose scale is then 0 (and 1 below).
        const double squares = s->sum2[v] - s->sum1[v] * s->sum1[v] / s->weight_sum;
        scale = squares > 0 ? std::sqrt(squares / (s->frequency_sum - 1)) : 0.0;
      }
      o.centres[i] = centre;
      // A scale of 1 lets eval_polynomial divide without a test and leaves a variable without
      // spread unscaled.
      o.scales[i] = scale == 0 ? 1.0 : scale;
    }
  }
  if (o.work == nullptr) o.work = design_host::alloc_zero<double>(pool, static_cast<size_t>(o.variable_count));
  ce.column_count = ce.poly_term >= 0 ? 1 : o.term_count;
  ce.value_count = ce.column_count;
  // Term values are written straight into term_values where the record has it; a buffer is
  // allocated only if neither exists, and later calls reuse it.
  if (ce.buffer == nullptr) ce.buffer = ce.term_values;
  if (ce.buffer == nullptr)
    ce.buffer = design_host::alloc_zero<double>(pool, static_cast<size_t>(std::max(ce.column_count, 1)));
  return 0;
}

}  // namespace

// Looks at the constructed members in turn and stops at the first that cannot be evaluated. The
// answer is returned and also kept in effect->usable; the flags are optional.
int check_effect_constructed_parts(LevelContext* c, DesignEffect* effect, int* flags) {
  if (flags != nullptr && (*flags & LEVEL_FLAG_BAD_EFFECT)) return 0;
  ModelDesign* d = c->design;
  effect->usable = 0;
  bool usable = true;
  for (int k = 0; k < effect->constructed_count && usable; ++k) {
    ConstructedEffect& ce = d->constructed[effect->constructed[k]];
    switch (ce.type) {
      case 1: {
        const bool weighted = ce.continuous_count > 0;
        int missing = 0;
        double total = 0;
        for (int m = 0; m < ce.class_count && usable; ++m) {
          const int level = c->class_levels[ce.class_members[m]];
          // A missing level drops only this member, as in eval_multimember; its weight is not
          // looked at either.
          if (level < 0) {
            ++missing;
            continue;
          }
          const double w = weighted ? c->continuous_values[ce.continuous[m]] : 1.0;
          if (std::isnan(w)) usable = false;
          total += w;
        }
        if (!usable) break;
        if (missing == ce.class_count) {
          // With every level missing the effect is usable only if multimember[0] allows it. The
          // observation is then flagged, and eval_multimember leaves its block at zero.
          if (!ce.multimember[0]) usable = false;
          else if (flags != nullptr) *flags |= LEVEL_FLAG_CONSTRUCTED;
        } else if (ce.multimember[1] && weighted && (std::isnan(total) || total == 0)) {
          // Weights such as 1 and -1 sum to 0 and cannot be scaled to sum to 1.
          usable = false;
        }
        break;
      }
      case 2:
        // Continues into the next cases on purpose, since a collection's continuous members must
        // be present too.
        for (int m = 0; m < ce.class_count && usable; ++m) usable = c->class_levels[ce.class_members[m]] >= 0;
        [[fallthrough]];
      case 3:
      case 4:
        for (int m = 0; m < ce.continuous_count && usable; ++m)
          usable = !std::isnan(c->continuous_values[ce.continuous[m]]);
        break;
      case 5:
        // Only -1, an unknown level, rules the effect out; -2, a time before the first k, stays
        // usable. Until the lag maps are built there is nothing to look up, so the effect passes.
        if (d->lag_maps_built && ce.lag != nullptr) usable = lag_find_level(c, &ce) != -1;
        break;
      default:
        break;
    }
  }
  if (!usable) {
    if (flags != nullptr) *flags |= LEVEL_FLAG_BAD_EFFECT | LEVEL_FLAG_MISSING_LEVEL;
    return 0;
  }
  effect->usable = 1;
  return 1;
}

// Runs the passes over the data first, because the loop over the effects draws on their results:
// sorted values for knots, sums for centres and scales. The first nonzero code ends the loop and
// is returned.
int prepare_constructed_effects(LevelContext* c) {
  ModelDesign* d = c->design;
  if (d->constructed_count == 0) return 0;
  PercentileFiles files;
  collect_percentile_values(c, &files);
  if (d->standardization[0] != nullptr || d->standardization[1] != nullptr) standardization_pass(c);
  int rc = prepare_lag_effects(c);
  // A pass that the host stopped by refusing a row layout gives nothing to prepare from.
  if (obs_read_status(c) != 0) rc = obs_read_status(c);
  const bool reduced = (d->flags & DESIGN_REDUCED_RANK) != 0;
  // Index of the latest spline record that computed a basis. Records marked not_first_column must
  // follow it directly, since their column number is the distance from it.
  int owner = -1;
  for (int k = 0; k < d->constructed_count && rc == 0; ++k) {
    ConstructedEffect& ce = d->constructed[k];
    switch (ce.type) {
      case 1:
        rc = prepare_multimember(c, ce);
        ce.value_count = ce.column_count;
        ce.buffer = design_host::alloc_zero<double>(c->input->pool, static_cast<size_t>(std::max(ce.column_count, 1)));
        break;
      case 2: {
        // Two continuous members and CLASS variables of 3 and 4 levels give 9 columns, or 7 under
        // reduced rank.
        int columns = ce.continuous_count;
        for (int m = 0; m < ce.class_count; ++m)
          columns += d->class_vars[ce.class_members[m]].level_count - (reduced ? 1 : 0);
        ce.column_count = ce.value_count = columns;
        ce.buffer = design_host::alloc_zero<double>(c->input->pool, static_cast<size_t>(std::max(columns, 1)));
        break;
      }
      case 3:
        if (ce.not_first_column && owner >= 0) {
          // A column of the basis its owner computes.
          ce.basis_owner = owner;
          ce.column_count = ce.value_count = 1;
          const int j = k - owner;
          ConstructedEffect& first = d->constructed[owner];
          // Shares the owner's memory: with the owner at 4, record 7 reads column 3. The owner
          // must therefore be prepared first.
          ce.buffer = first.buffer + j;
        } else if (ce.spline != nullptr) {
          owner = k;
          ce.basis_owner = k;
          rc = prepare_spline(c, ce, &files);
        }
        break;
      case 4:
        if (ce.polynomial != nullptr) rc = prepare_polynomial(c, ce);
        break;
      default:
        break;
    }
  }
  // Reached on failure too, because the loop stops on rc instead of returning.
  release_percentile_files(&files);
  return rc;
}
