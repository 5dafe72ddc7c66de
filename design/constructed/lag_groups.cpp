// Lag effects: the group tables (keys of lag-variable levels), the map of
// groups x time levels to the lagged variable's level, and the lag level of
// the current observation.
#include "design/constructed/lag_groups.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "design/records/design_host.h"
#include "design/access/level_context.h"
#include "design/constructed/constructed_options.h"
#include "design/records/effect_spec.h"
#include "hostif/message_ids.h"
#include "hostif/missing_value.h"

namespace {

// A group table in the input pool: count keys of key_length levels, sorted.
struct GroupKeys {
  int32_t count;
  int32_t key_length;
  // First element of a run that extends past the struct: key i starts at keys + i * key_length, so
  // the allocation must include the extra room.
  int32_t keys[1];
};

// With one lag variable and no weight, the variable's own level already numbers the groups, so no
// key table is built or searched.
bool uses_keys(const LagOptions& o) { return o.lag_var_count > 1 || o.weight_var >= 0; }

// Which table an observation belongs to: 0, 1 (zero weight value), -1 none.
int table_of(LevelContext* c, const LagOptions& o) {
  if (o.weight_var < 0) return 0;
  const double w = c->continuous_values[o.weight_var];
  if (std::isnan(w)) return -1;
  return w != 0 ? 0 : 1;
}

// False means a lag variable has a negative level; the key is then only partly filled and must not
// be used.
bool current_key(LevelContext* c, const LagOptions& o, std::vector<int32_t>& key) {
  key.resize(static_cast<size_t>(o.lag_var_count));
  for (int i = 0; i < o.lag_var_count; ++i) {
    key[static_cast<size_t>(i)] = c->class_levels[o.lag_vars[i]];
    if (key[static_cast<size_t>(i)] < 0) return false;
  }
  return true;
}

// Gives the row of the group in the chosen table's map, or a negative value when there is none.
// The table must be 0 or 1, so callers test table_of for -1 first.
int group_of(LevelContext* c, const LagOptions& o, int table) {
  if (!uses_keys(o)) return c->class_levels[o.lag_vars[0]];
  const auto* g = static_cast<const GroupKeys*>(o.trees[table]);
  std::vector<int32_t> key;
  if (g == nullptr || !current_key(c, o, key)) return -1;
  // Lower-bound search, which relies on the keys being stored in lexicographic order. For keys
  // (1,1), (1,2), (2,1) and the key (1,2), hi drops to 1, lo rises to 1, and the equality test
  // returns 1.
  int lo = 0, hi = g->count;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int32_t* k = g->keys + static_cast<int64_t>(mid) * g->key_length;
    if (std::lexicographical_compare(k, k + g->key_length, key.begin(), key.end())) lo = mid + 1;
    else hi = mid;
  }
  if (lo < g->count && std::equal(key.begin(), key.end(), g->keys + static_cast<int64_t>(lo) * g->key_length))
    return lo;
  return -1;
}

void say(int number, const ConstructedEffect& ce, const ModelDesign* d, const LagOptions& o) {
  HostMsgArg args[2] = {host_arg_text(ce.label_name, ce.label_name_length), {}};
  int n = 1;
  if (o.weight_var >= 0 && d->continuous_vars[o.weight_var].info != nullptr) {
    const HostVarInfo* w = d->continuous_vars[o.weight_var].info;
    args[1] = host_arg_text(w->name, w->name_length);
    n = 2;
  }
  host_message(MSGSET_DESIGN, number, args, n);
}

}  // namespace

// Returns the lagged variable's level, -1 when it is unknown, or -2 when the lag reaches before
// the first time level. The result is cached in current until lag_eval_block resets it; since -1
// also means "not yet found", an unknown level is looked up again on each call.
int lag_find_level(LevelContext* c, ConstructedEffect* ce) {
  LagOptions& o = *ce->lag;
  if (o.current != -1 || o.no_values || !c->design->lag_maps_built) return o.current;
  const int table = table_of(c, o);
  const int g = table < 0 ? -1 : group_of(c, o, table);
  const int t = c->class_levels[o.time_var];
  if (g < 0 || t < 0 || o.maps[table] == nullptr) return o.current = -1;
  if (t < o.lag) return o.current = -2;
  // Cells hold level + 1, so an empty cell comes out as -1. For group 2, five time levels, time 3
  // and lag 1, the cell is 2 * 5 + 2 = 12, and a stored 4 means level 3.
  return o.current = o.maps[table][static_cast<int64_t>(g) * o.time_levels + (t - o.lag)] - 1;
}

void lag_eval_block(LevelContext* c, ConstructedEffect* ce) {
  LagOptions& o = *ce->lag;
  if (o.no_values) {
    std::fill(ce->buffer, ce->buffer + ce->value_count, ordinary_missing());
    return;
  }
  const int level = lag_find_level(c, ce);
  const int t = c->class_levels[o.time_var];
  if (level == -2) {
    // before the first k time levels of the group: the block stays 0
  } else if (level < 0 || t < 0) {
    std::fill(ce->buffer, ce->buffer + ce->value_count, ordinary_missing());
  } else {
    lag_class_block(c, o.variable, level, ce->buffer);
  }
  // Without this reset the next observation would reuse this one's lag level.
  o.current = -1;
}

// Needs two passes over the observations: the first collects the group keys, which fix the size of
// the maps, and the second fills the maps. Returns 0, or 5 after a message has been issued.
int prepare_lag_effects(LevelContext* c) {
  ModelDesign* d = c->design;
  HostPool* pool = c->input->pool;
  std::vector<ConstructedEffect*> lags;
  for (int k = 0; k < d->constructed_count; ++k)
    if (d->constructed[k].type == 5 && d->constructed[k].lag != nullptr) lags.push_back(&d->constructed[k]);
  if (lags.empty()) return 0;
  const bool reduced = (d->flags & DESIGN_REDUCED_RANK) != 0;
  auto start = reinterpret_cast<ContextEntryFn>(c->pass_start_entry);
  auto next = reinterpret_cast<ContextEntryFn>(c->next_obs_entry);
  std::vector<double> extra(static_cast<size_t>(std::max(c->extra_count, 1)));
  double weight = 0, frequency = 0;

  // Group tables from one pass over the observations.
  std::vector<std::map<std::vector<int32_t>, int>> keys(lags.size() * 2);
  for (ConstructedEffect* ce : lags) {
    LagOptions& o = *ce->lag;
    o.current = -1;
    o.trees[0] = o.trees[1] = nullptr;
    if (o.weight_var >= 0) {
      d->continuous_vars[o.weight_var].centre = 0;  // weight values are read as they are
      d->continuous_vars[o.weight_var].scale = 1;
    }
  }
  start(c);
  std::vector<int32_t> key;
  while (next(c)) {
    lookup_observation_levels(c, extra.data(), &weight, &frequency);
    for (size_t i = 0; i < lags.size(); ++i) {
      const LagOptions& o = *lags[i]->lag;
      if (!uses_keys(o)) continue;
      const int table = table_of(c, o);
      // Effect i owns slots 2i and 2i + 1, one for each table. The map drops repeated keys and
      // keeps the rest in the order that group_of's search needs.
      if (table >= 0 && current_key(c, o, key)) keys[i * 2 + static_cast<size_t>(table)].emplace(key, 0);
    }
  }
  for (size_t i = 0; i < lags.size(); ++i) {
    ConstructedEffect& ce = *lags[i];
    LagOptions& o = *ce.lag;
    o.time_levels = d->class_vars[o.time_var].level_count;
    const int levels = d->class_vars[o.variable].level_count;
    // Reduced rank drops one column, so four levels give three columns.
    ce.column_count = reduced ? levels - 1 : levels;
    ce.value_count = ce.column_count;
    ce.buffer = design_host::alloc_zero<double>(pool, static_cast<size_t>(std::max(ce.column_count, 1)));
    // With this flag just the columns and the buffer are set up; neither group tables nor maps are
    // built.
    if (d->flags & DESIGN_ALT_SOURCE) continue;
    for (int table = 0; table < (o.weight_var >= 0 ? 2 : 1); ++table) {
      if (uses_keys(o)) {
        const auto& m = keys[i * 2 + static_cast<size_t>(table)];
        // The struct already holds one key element, so the size is slightly generous, and an empty
        // map still gets a valid header with count 0.
        const size_t bytes = sizeof(GroupKeys) + sizeof(int32_t) * m.size() * static_cast<size_t>(o.lag_var_count);
        auto* g = static_cast<GroupKeys*>(host_pool_alloc(pool, bytes, HOST_BLOCK_ZEROED));
        g->count = static_cast<int32_t>(m.size());
        g->key_length = o.lag_var_count;
        int32_t* at = g->keys;
        for (const auto& [k, unused] : m) at = std::copy(k.begin(), k.end(), at);
        o.trees[table] = g;
        o.group_count[table] = g->count;
      } else {
        o.group_count[table] = d->class_vars[o.lag_vars[0]].level_count;
      }
    }
    // Table 1 counts only when there is a weight variable; the effect fails when no table in use
    // has a group.
    if (o.group_count[0] == 0 && (o.weight_var < 0 || o.group_count[1] == 0)) {
      say(o.weight_var >= 0 ? 83 : 82, ce, d, o);
      return 5;
    }
    // Maps start zeroed, which marks each cell as empty. A table without groups gets a null map,
    // which the readers test for.
    for (int table = 0; table < 2; ++table)
      o.maps[table] = o.group_count[table] > 0
                          ? design_host::alloc_zero<int32_t>(
                                pool, static_cast<size_t>(o.group_count[table]) * std::max(o.time_levels, 1))
                          : nullptr;
  }
  if (d->flags & DESIGN_ALT_SOURCE) {
    d->lag_maps_built = 1;
    return 0;
  }
  // The maps: each (group, time) cell takes the lagged variable's level + 1.
  start(c);
  while (next(c)) {
    lookup_observation_levels(c, extra.data(), &weight, &frequency);
    const bool extra_missing =
        std::any_of(extra.begin(), extra.begin() + c->extra_count, [](double x) { return std::isnan(x); });
    for (ConstructedEffect* ce : lags) {
      LagOptions& o = *ce->lag;
      const int table = table_of(c, o);
      if (table < 0) continue;
      // A zero weight is accepted only on an observation with a missing extra value. When
      // extra_count is 0 nothing can be missing, so a zero weight stops the run.
      if (o.weight_var >= 0 && table == 1 && !extra_missing) {
        say(MSG_LAG_WEIGHT_ZERO, *ce, d, o);
        return 5;
      }
      const int g = group_of(c, o, table);
      const int t = c->class_levels[o.time_var];
      if (g < 0 || t < 0 || o.maps[table] == nullptr) continue;
      int32_t& cell = o.maps[table][static_cast<int64_t>(g) * o.time_levels + t];
      // A filled cell means a second observation for the same group and time, which is an error
      // even if both carry the same level. The message number depends on the weight variable and
      // the table.
      if (cell != 0) {
        say(o.weight_var < 0 ? 77 : (table == 0 ? 78 : 79), *ce, d, o);
        return 5;
      }
      // A level of -1 is stored as 0, the same as an empty cell, so lag_find_level reports it as
      // unknown.
      cell = c->class_levels[o.variable] + 1;
    }
  }
  // Set only once all maps are filled; until then lag_find_level returns current without reading
  // them.
  d->lag_maps_built = 1;
  return 0;
}
