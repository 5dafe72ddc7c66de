// Design rows: every effect's block of columns for the current observation,
// from its level indices, continuous values and constructed-effect values.
#include <cmath>
#include <cstring>

#include "design/access/level_context.h"
#include "design/constructed/constructed_options.h"
#include "design/records/class_level_coding.h"
#include "design/records/effect_spec.h"
#include "design/rows/design_rows.h"
#include "hostif/missing_value.h"

namespace {

// True only when the map is active and marks entry i with '0'. A null map or a null byte array
// skips nothing, so callers may pass either as it is.
bool skipped(const UsageMap* map, const char* bytes, int i) {
  return map != nullptr && map->active == '1' && bytes != nullptr && bytes[i] == '0';
}

// The factor of CLASS member `var` for the column whose tuple gives `tuple_level`.
double member_factor(LevelContext* c, int var, int tuple_level, bool reduced, bool full_member) {
  const DesignVariable& v = c->design->class_vars[var];
  const int level = c->class_levels[var];
  // A value row takes precedence over the observed level, so a missing level does not matter here.
  // A tuple level outside the variable's levels gives missing rather than 0.
  if (c->value_rows != nullptr && c->value_rows[var] != nullptr)
    return tuple_level >= 0 && tuple_level < v.level_count ? c->value_rows[var][tuple_level] : ordinary_missing();
  if (level < 0) return ordinary_missing();
  if (!reduced || full_member) return tuple_level == level ? 1.0 : 0.0;
  // Reduced rank: the tuple holds the coded column; the factor is that entry
  // of the observation level's coding row.
  const int n = v.level_count - 1;
  if (tuple_level < 0 || tuple_level >= n) return 0.0;
  // The coding row goes into the context's shared level_work, so each call overwrites the previous
  // member's row.
  code_class_level(&v, c->level_work, level, n, 1.0);
  return c->level_work[tuple_level];
}

}  // namespace

// Multiplies the effect's scalar from effect_lookup into its CLASS columns. Several paths write
// only part of the block, so the caller must zero it first. A return of 0 means nothing was
// written; otherwise the count depends on the path and is not the block's width.
int fill_effect_columns(LevelContext* c, int index, double* block) {
  ModelDesign* d = c->design;
  DesignEffect& e = d->effects[index];
  const double value = d->effect_lookup != nullptr ? d->effect_lookup[index].value : 1.0;
  const bool reduced = (d->flags & DESIGN_REDUCED_RANK) != 0;
  const bool no_intercept = (d->flags & DESIGN_NO_INTERCEPT) != 0;

  // Value rows of the context replace indicators and codings.
  bool rows = false;
  for (int m = 0; c->value_rows != nullptr && m < e.class_count && !rows; ++m)
    rows = c->value_rows[e.class_members[m]] != nullptr;
  if (rows) {
    const int columns = e.class_column_count;
    // With 3 entries per tuple and 2 CLASS members the offset is 1, so tuple[0] and tuple[1] are
    // the last two entries.
    const int offset = e.column_map_row - e.class_count;  // tuples may lead with constructed positions
    for (int j = 0; j < columns; ++j) {
      double x = value;
      const int32_t* tuple =
          e.column_map != nullptr ? e.column_map + static_cast<int64_t>(j) * e.column_map_row + offset : nullptr;
      // A zero product does not end the loop: a later missing factor still makes the column
      // missing.
      for (int m = 0; m < e.class_count && !std::isnan(x); ++m) {
        const bool full = no_intercept && index == 0 && m == 0;
        const double f = member_factor(c, e.class_members[m], tuple ? tuple[m] : -1, reduced, full);
        x = std::isnan(f) ? ordinary_missing() : x * f;
      }
      block[j] = std::isnan(x) ? ordinary_missing() : x;
    }
    return 1;
  }

  // Full rank, one column per level combination present.
  if (!reduced) {
    const int32_t combination = d->effect_lookup != nullptr ? d->effect_lookup[index].combination : 0;
    // A negative combination has no column here, so the block stays as the caller left it.
    if (combination < 0 || combination >= e.class_column_count) return 0;
    block[combination] = value;
    return 1;
  }

  // Reduced rank; nested members index blocks, crossed members code.
  int64_t nested = 0;
  for (int m = 0; m < e.nested_count; ++m) {
    const DesignVariable& v = d->class_vars[e.nested[m]];
    const int level = c->class_levels[e.nested[m]];
    if (level < 0) return 0;
    // The last nested member varies fastest: level counts 2 and 3 with levels 1 and 2 give 1 * 3 +
    // 2 = block 5.
    nested = nested * v.level_count + level;
  }
  int64_t g = 1;
  for (int m = 0; m < e.crossed_count; ++m) {
    const int levels = d->class_vars[e.crossed[m]].level_count;
    g *= (no_intercept && index == 0 && m == 0) ? levels : levels - 1;
  }
  // A crossed member with a single level has no coded columns, which leaves the whole effect
  // without any.
  if (g == 0) return 0;
  if (e.crossed_count == 0) {
    block[nested] = value;
    return 1;
  }
  double* out = block + nested * g;
  int width = 0;
  for (int m = 0; m < e.crossed_count; ++m) {
    const DesignVariable& v = d->class_vars[e.crossed[m]];
    const int level = c->class_levels[e.crossed[m]];
    // The first crossed member carries `value`; later ones are coded with scale 1.0, so it enters
    // the product once.
    if (m == 0) {
      if (no_intercept && index == 0) {
        width = v.level_count;
        for (int j = 0; j < width; ++j) out[j] = 0.0;
        if (level >= 0) out[level] = value;
      } else {
        width = v.level_count - 1;
        code_class_level(&v, out, level, width, value);
      }
      continue;
    }
    const int n = v.level_count - 1;
    code_class_level(&v, c->level_work, level, n, 1.0);
    // Widen from the end so that no entry is overwritten before it is read.
    for (int t = width - 1; t >= 0; --t) {
      // With width 2 and n 3, entry 1 spreads to positions 3 to 5, then entry 0 to 0 to 2; earlier
      // members vary slowest.
      const double entry = out[t];
      for (int j = n - 1; j >= 0; --j) out[static_cast<int64_t>(t) * n + j] = entry * c->level_work[j];
    }
    width *= n;
  }
  // Width of the one nested block written, equal to g.
  return width;
}

void fill_design_row(LevelContext* c, const double* continuous, const int32_t* levels, double* row) {
  ModelDesign* d = c->design;
  // Passing the context's own array is allowed and skips the copy; null keeps the values already
  // there.
  if (continuous != nullptr && continuous != c->continuous_values)
    std::memcpy(c->continuous_values, continuous, sizeof(double) * static_cast<size_t>(d->continuous_count));
  if (levels != nullptr && levels != c->class_levels)
    std::memcpy(c->class_levels, levels, sizeof(int32_t) * static_cast<size_t>(d->class_count));
  const UsageMap* map = d->usage;

  // Cleared for every constructed effect before the first evaluation, skipped ones included, so no
  // mark survives from the previous observation.
  for (int k = 0; k < d->constructed_count; ++k) d->constructed[k].values_computed = 0;
  for (int k = 0; k < d->constructed_count; ++k)
    if (!skipped(map, map ? map->constructed : nullptr, k)) eval_constructed_effect(c, &d->constructed[k]);
  // Runs before any block is built, so changes the hook makes to constructed buffers reach the
  // row.
  if (c->after_evaluation_hook != nullptr) c->after_evaluation_hook(c);

  // Skipped effects and the columns fill_effect_columns leaves alone rely on these zeros.
  std::memset(row, 0, sizeof(double) * static_cast<size_t>(d->total_columns));
  for (int index = 0; index < d->effect_count; ++index) {
    if (skipped(map, map ? map->effects : nullptr, index)) continue;
    DesignEffect& e = d->effects[index];
    double* block = row + e.first_column;
    int64_t b = 0;
    int remaining = e.constructed_count;
    if (e.constructed_count > 0 && e.continuous_count == 0 && e.class_count == 0) {
      // With no CLASS or continuous part to start from, the last constructed member seeds the
      // block and is left out of the widening below.
      const ConstructedEffect& last = d->constructed[e.constructed[--remaining]];
      b = last.value_count;
      if (last.buffer != nullptr && b > 0) std::memcpy(block, last.buffer, sizeof(double) * static_cast<size_t>(b));
    } else {
      fill_effect_columns(c, index, block);
      // The full column count, not the return value, since columns left at zero belong to the
      // block too.
      b = e.class_column_count;
    }
    // Constructed members widen the block, the first member varying slowest.
    for (int k = remaining - 1; k >= 0; --k) {
      const ConstructedEffect& ce = d->constructed[e.constructed[k]];
      const int n = ce.value_count;
      if (n <= 0 || b <= 0 || ce.buffer == nullptr) continue;
      // The source is the first b entries, so i = 0, which overwrites them, must come last. With b
      // 2 and n 3 the writes go to 4-5, 2-3, then 0-1.
      for (int i = n - 1; i >= 0; --i)
        for (int64_t t = 0; t < b; ++t) block[i * b + t] = ce.buffer[i] * block[t];
      b *= n;
    }
  }
}
