// Per-observation level lookup: the current observation's CLASS levels,
// standardized continuous values, effect values and level-combination rows,
// with flag bits that tell whether it is usable (see level_context.h).
#include <cstring>
#include <vector>

#include "design/records/design_host.h"
#include "design/access/level_context.h"
#include "design/records/missing_test.h"
#include "design/constructed/constructed_options.h"
#include "design/constructed/lag_groups.h"
#include "design/records/effect_spec.h"
#include "hostif/missing_value.h"
#include "support/portable/missing_values.h"
#include "support/text/level_lookup.h"

namespace {

bool skipped(const UsageMap* map, const char* bytes, int i) {
  return map != nullptr && map->active == '1' && bytes[i] == '0';
}

// Builds the usage map: every effect, and every variable and constructed
// effect that an effect uses, is marked '1'.
UsageMap* build_usage_map(LevelContext* c) {
  ModelDesign* d = c->design;
  HostPool* pool = c->input->pool;
  auto* map = design_host::alloc_zero<UsageMap>(pool, 1);
  auto strip = [&](int n) {
    char* s = static_cast<char*>(host_pool_alloc(pool, n + 1, HOST_BLOCK_ZEROED));
    std::memset(s, '0', n);
    return s;
  };
  map->active = '0';
  map->effects = strip(d->effect_count);
  map->constructed = strip(d->constructed_count);
  map->continuous = strip(d->continuous_count);
  map->classes = strip(d->class_count);
  for (int e = 0; e < d->effect_count; ++e) {
    const DesignEffect& eff = d->effects[e];
    map->effects[e] = '1';
    for (int k = 0; k < eff.continuous_count; ++k) map->continuous[eff.continuous[k]] = '1';
    for (int k = 0; k < eff.class_count; ++k) map->classes[eff.class_members[k]] = '1';
    for (int k = 0; k < eff.constructed_count; ++k) {
      const ConstructedEffect& ce = d->constructed[eff.constructed[k]];
      map->constructed[eff.constructed[k]] = '1';
      for (int m = 0; m < ce.class_count; ++m) map->classes[ce.class_members[m]] = '1';
      for (int m = 0; m < ce.continuous_count; ++m) map->continuous[ce.continuous[m]] = '1';
    }
  }
  for (int x = 0; x < c->extra_count; ++x) {
    const HostVarInfo* xi = c->extra_vars[x].info;
    for (int i = 0; xi != nullptr && i < d->class_count; ++i)
      if (d->class_vars[i].info && d->class_vars[i].info->number == xi->number) map->classes[i] = '1';
  }
  d->usage = map;
  return map;
}

// Row of the effect's combination table equal to the observation's key, or
// the row count when none is (rows sorted by nested levels, then crossed).
int find_combination(const DesignEffect& e, const int32_t* class_levels) {
  const int n = e.combination_count;
  if (n <= 0) return 0;  // an empty table has no row to read
  std::vector<int32_t> key(e.class_count);
  for (int k = 0; k < e.class_count; ++k) key[k] = class_levels[e.class_members[k]];
  auto compare_row = [&](int row) {
    const int32_t* r = e.combinations + static_cast<size_t>(row) * e.class_count;
    for (int k = e.crossed_count; k < e.class_count; ++k)  // nested part first
      if (key[k] != r[k]) return key[k] < r[k] ? -1 : 1;
    for (int k = 0; k < e.crossed_count; ++k)
      if (key[k] != r[k]) return key[k] < r[k] ? -1 : 1;
    return 0;
  };
  const int last = n - 1;
  if (compare_row(last) == 0) return last;
  if (compare_row(0) == 0) return 0;
  int lo = 0, hi = last;
  while (lo < hi - 1) {
    int mid = (lo + hi) / 2;
    int c = compare_row(mid);
    if (c == 0) return mid;
    if (c < 0) hi = mid;
    else lo = mid;
  }
  return n;
}

}  // namespace

namespace {

// The default source of an observation's CLASS levels: the formatted values,
// searched among each variable's level texts.
void fetch_formatted(LevelContext* c, void*, double* extra_out, double* weight_out, double* frequency_out) {
  if (c->get_fields_entry == nullptr)
    host_make_entry(reinterpret_cast<void*>(&obs_get_fields), &c->get_fields_entry, host_session_record(), g_module);
  auto get_fields = reinterpret_cast<GetFieldsFn>(c->get_fields_entry);
  get_fields(c, "zcywf", static_cast<void*>(c->continuous_values), static_cast<void*>(c->formatted_values),
             static_cast<void*>(extra_out), static_cast<void*>(weight_out), static_cast<void*>(frequency_out));
}

}  // namespace

int32_t level_of_formatted_value(LevelContext* c, int i, void*) {
  DesignVariable& v = c->design->class_vars[i];
  SortedLevelTable table{v.level_count, v.sorted_texts, v.sorted_numbers, v.formatted_width, v.justification_kept};
  return v.level_count > 0 ? find_level_number(c->input, &table, c->formatted_values[i]) : -1;
}

int lookup_observation_levels(LevelContext* c, double* extra_out, double* weight_out, double* frequency_out) {
  const ObservationLevelSource formatted{fetch_formatted, level_of_formatted_value, nullptr};
  return lookup_observation_levels_from(c, &formatted, extra_out, weight_out, frequency_out);
}

int lookup_observation_levels_from(LevelContext* c, const ObservationLevelSource* source, double* extra_out,
                                   double* weight_out, double* frequency_out) {
  ModelDesign* d = c->design;
  int flags = 0;
  bool missing_used = false;  // a missing value of a variable the reduced-rank design uses
  source->fetch(c, source->datum, extra_out, weight_out, frequency_out);

  // The observation hook marks the CLASS variables the observation counts for.
  int* counts = nullptr;
  if (d->class_count > 0 && c->observation_hook != nullptr) {
    counts = design_host::alloc_zero<int>(c->input->pool, d->class_count);
    c->observation_hook(counts, d->proc_state, c);
  }
  UsageMap* map = d->usage;

  // CLASS levels.
  for (int i = 0; i < d->class_count; ++i) {
    DesignVariable& v = d->class_vars[i];
    if ((map && skipped(map, map->classes, i)) || v.info == nullptr) continue;
    c->class_levels[i] = source->level(c, i, source->datum);
    if (c->class_levels[i] != -1 || (counts != nullptr && counts[i] == 0)) continue;
    bool extra_slot = false;
    for (int x = 0; x < c->extra_count && c->extra_class_slots; ++x)
      if (c->extra_class_slots[x] == &c->class_levels[i]) extra_slot = true;
    if (extra_slot) {
      flags |= LEVEL_FLAG_MISSING_EXTRA;
    } else {
      flags |= LEVEL_FLAG_MISSING_LEVEL | LEVEL_FLAG_NO_LEVEL;
      if (d->flags & DESIGN_REDUCED_RANK) {
        if (map == nullptr) map = build_usage_map(c);
        if (map->classes[i] == '1') missing_used = true;
      }
    }
  }
  if (counts != nullptr) host_pool_free(c->input->pool, counts);

  // Lag effects, once their maps are built: the lag level of this
  // observation; an unknown one (no observation at the lagged time of its
  // group) leaves the observation without a design value.
  if (d->lag_maps_built) {
    for (int k = 0; k < d->constructed_count; ++k) {
      ConstructedEffect& ce = d->constructed[k];
      if (ce.type != 5 || ce.lag == nullptr || (map && skipped(map, map->constructed, k))) continue;
      ce.lag->current = -1;
      if (!ce.lag->no_values && lag_find_level(c, &ce) == -1) flags |= LEVEL_FLAG_MISSING_LEVEL;
    }
  }

  // Constructed effects may make the missing level acceptable.
  if ((flags & LEVEL_FLAG_MISSING_LEVEL) && d->constructed_count > 0) {
    bool all_acceptable = true;
    for (int e = 0; e < d->effect_count && all_acceptable; ++e) {
      if (map && skipped(map, map->effects, e)) continue;
      DesignEffect& eff = d->effects[e];
      bool ok = eff.constructed_count == 0 || check_effect_constructed_parts(c, &eff, &flags) != 0;
      for (int k = 0; ok && k < eff.class_count; ++k) ok = c->class_levels[eff.class_members[k]] != -1;
      all_acceptable = ok;
    }
    if (all_acceptable) {
      flags &= ~LEVEL_FLAG_MISSING_LEVEL;
      missing_used = false;
    }
  }

  // Continuous values, standardized unless the design keeps them raw.
  for (int k = 0; k < d->continuous_count; ++k) {
    const DesignVariable& v = d->continuous_vars[k];
    if (v.info == nullptr || (map && skipped(map, map->continuous, k))) continue;
    double& x = c->continuous_values[k];
    if (is_missing_value(x)) {
      flags |= LEVEL_FLAG_MISSING_LEVEL | LEVEL_FLAG_MISSING_CONTINUOUS;
    } else if (!(d->flags & DESIGN_RAW_CONTINUOUS)) {
      x = v.scale > 0 ? (x - v.centre) / v.scale : 0.0;
    }
  }

  // The single entries and the extra values.
  if (c->model_value_var && is_missing_value(c->model_value_var->centre)) flags |= LEVEL_FLAG_MISSING_LEVEL;
  if (c->aux_value_var_2 && is_missing_value(c->aux_value_var_2->centre)) flags |= LEVEL_FLAG_MISSING_EXTRA;
  if (extra_out != nullptr && has_nan(extra_out, static_cast<size_t>(c->extra_count)))
    flags |= LEVEL_FLAG_MISSING_EXTRA;
  if (c->aux_value_var_1 && is_missing_value(c->aux_value_var_1->centre)) flags |= LEVEL_FLAG_MISSING_EXTRA;

  // Weight and frequency.
  const bool zero_ok = (d->flags2 & DESIGN2_ZERO_WEIGHT_OK) != 0;
  auto bad_weight = [&](double w) { return is_missing_value(w) || (zero_ok ? w < 0 : w <= 0); };
  if (weight_out != nullptr && c->weight_vars != nullptr && bad_weight(*weight_out)) flags |= LEVEL_FLAG_BAD_WEIGHT;
  if (frequency_out != nullptr && c->freq_var != nullptr && bad_weight(*frequency_out)) flags |= LEVEL_FLAG_BAD_WEIGHT;

  // Effect values, the product of the continuous members.
  for (int e = 0; e < d->effect_count; ++e) {
    if (map && skipped(map, map->effects, e)) continue;
    DesignEffect& eff = d->effects[e];
    if (eff.constructed_count > 0) check_effect_constructed_parts(c, &eff, &flags);
    double value = 1.0;
    for (int k = 0; k < eff.continuous_count; ++k) {
      double x = c->continuous_values[eff.continuous[k]];
      if (is_missing_value(x)) {
        value = x;
        break;
      }
      value *= x;
    }
    if (is_missing_value(value)) {
      value = ordinary_missing();
      flags |= LEVEL_FLAG_BAD_EFFECT;
    }
    if (d->effect_lookup) d->effect_lookup[e].value = value;
  }

  // Level-combination rows.
  if (!(d->flags & DESIGN_REDUCED_RANK)) {
    for (int e = 0; e < d->effect_count; ++e) {
      if (map && skipped(map, map->effects, e)) continue;
      const DesignEffect& eff = d->effects[e];
      int32_t index = 0;
      if (eff.class_count > 0) {
        if (eff.combinations == nullptr) {
          index = -1;  // no table (yet): nothing to check
        } else {
          index = find_combination(eff, c->class_levels);
          if (index >= eff.combination_count) flags |= LEVEL_FLAG_MISSING_LEVEL | LEVEL_FLAG_BAD_EFFECT;
        }
      }
      if (d->effect_lookup) d->effect_lookup[e].combination = index;
    }
  }

  // A missing value of a variable the reduced-rank design uses.
  if (missing_used) flags |= LEVEL_FLAG_BAD_EFFECT;
  return flags;
}

int usable_extra_values_cb(LevelContext* c, double* extra_out) {
  return (lookup_observation_levels(c, extra_out, nullptr, nullptr) & LEVEL_FLAGS_UNUSABLE) == 0 ? 1 : 0;
}

int usable_weight_cb(LevelContext* c, double* weight_out) {
  return (lookup_observation_levels(c, nullptr, weight_out, nullptr) & LEVEL_FLAGS_UNUSABLE) == 0 ? 1 : 0;
}
