// The levelization pass: readies a design and its LevelContext for one BY
// group. It runs the levelization engine while the design has no levels,
// checks reference values, finishes every variable, sizes the per-observation
// arrays, finds the level combinations present for every effect, computes
// print widths, lays out and names the design columns, and installs the
// crossproduct interface.
#include "design/levelize/levelize_design.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "design/records/design_host.h"
#include "support/host/host_access_data.h"
#include "hostif/missing_value.h"
#include "design/access/level_context.h"
#include "design/levelize/combination_keys.h"
#include "design/levelize/level_tree.h"
#include "design/levelize/levelize_engine.h"
#include "design/naming/column_names.h"
#include "design/levelize/levelize_threads.h"
#include "design/constructed/constructed_options.h"
#include "design/crossproducts/crossproducts.h"
#include "hostif/message_ids.h"
#include "support/glue/host_glue.h"
#include "design/records/effect_spec.h"
#include "design/records/missing_test.h"
#include "support/text/padded_text.h"

namespace {

void make_entry(void* routine, void** slot) {
  if (*slot == nullptr) host_make_entry(routine, slot, host_session_record(), g_module);
}

template <class F>
void* as_entry(F* f) {
  return reinterpret_cast<void*>(f);
}

// Variable numbers looked up again by name in the data set.
void refresh_number(HostDataSet* ds, DesignVariable* v) {
  if (v == nullptr || v->info == nullptr || v->info->number < 0) return;
  int number = 0;
  if (host_find_variable(ds, v->info->name, v->info->name_length, &number, 0) == 0) v->info->number = number;
}

// A reference given by value must be one of the variable's levels.
bool reference_value_found(const DesignVariable& v, LevelizeEngine* e, int index) {
  int len = c_string_length(v.reference_value);
  std::vector<char> ref(v.reference_value, v.reference_value + len);
  if (!v.justification_kept && len > 0) justify_text(ref.data(), len, 'l', nullptr, nullptr);
  int t = trimmed_length(ref.data(), len);
  std::vector<char> level(v.formatted_width);
  for (auto& [key, node] : e->trees[index]->nodes) {
    copy_padded(key.data(), static_cast<int>(key.size()), level.data(), v.formatted_width);
    if (!v.justification_kept) justify_text(level.data(), v.formatted_width, 'l', nullptr, nullptr);
    if (trimmed_length(level.data(), v.formatted_width) == t && std::memcmp(level.data(), ref.data(), t) == 0)
      return true;
  }
  return false;
}

// The levelization data pass. LEVELIZE_OK, LEVELIZE_REFERENCE_MISSING or
// LEVELIZE_READ_FAILED.
int run_data_pass(LevelContext* c) {
  ModelDesign* d = c->design;
  HostDataSet* ds = c->input->data_set;
  LevelizeEngine* e = levelize_job_create(ds, d);
  e->rewind = forward_engine_read_cb;
  e->read = obs_next_forward;
  e->fetch = obs_load_for_levelize;
  e->filter = c->observation_hook != nullptr ? obs_hook_call : nullptr;
  e->source = c;

  // Threading: the test switch with the pass's key, else the context's wish.
  int k = test_thread_option("zlev", 4);
  bool try_threads = false;
  if (k > 0) {
    c->threaded = 1;
    try_threads = true;
  } else if (k == 0) {
    c->threaded = 0;
  } else {
    try_threads = c->threaded != 0;
  }
  if (!try_threads || levelize_threads_setup(c, e) == 0) {
    for (int i = 0; i < d->class_count; ++i) {
      const HostVarInfo* info = d->class_vars[i].info;
      if (info != nullptr && info->number > 0) host_declare_vars(ds, HOST_DECLARE_READ, &info->number, 1);
    }
  }
  levelize_run(ds, e, d);
  if (e->threads != nullptr && e->threads->workers == 0) c->threaded = 0;
  e->threads = nullptr;
  // Levels from a pass the host stopped by refusing a row layout are not levels.
  if (obs_read_status(c) != 0) {
    levelize_engine_destroy(e);
    return LEVELIZE_READ_FAILED;
  }

  // References: the requested rule survives BY groups in the saved field.
  for (int i = 0; i < d->class_count; ++i) {
    DesignVariable& v = d->class_vars[i];
    if (v.saved_reference != 0) v.reference_level = v.saved_reference;
    else v.saved_reference = v.reference_level;
    if (v.reference_level == REFERENCE_BY_VALUE && e->level_counts[i] > 0 && !reference_value_found(v, e, i)) {
      // The name with its length is one text argument.
      HostMsgArg args[1] = {host_arg_text(v.info ? v.info->name : "", v.info ? v.info->name_length : 0)};
      host_message(MSGSET_SHARED, MSG_REF_LEVEL_NOT_FOUND, args, 1);
      design_raise_status(d, STEP_RC_ERROR);
      levelize_engine_destroy(e);
      return LEVELIZE_REFERENCE_MISSING;
    }
  }
  // Finish every variable.
  for (int i = 0; i < d->class_count; ++i) {
    if (e->level_counts[i] <= 0) continue;
    char** levels = nullptr;
    d->class_vars[i].level_count = levelize_finish_variable(c->input->pool, e, d, i, &levels);
  }
  for (int k2 = 0; k2 < d->continuous_count; ++k2)
    d->continuous_vars[k2].level_count =
        numeric_mid_halfrange(c->input->pool, e, d, k2, &d->continuous_vars[k2].centre);
  levelize_engine_destroy(e);
  return LEVELIZE_OK;
}

// The per-observation arrays of the context.
void size_context_arrays(LevelContext* c) {
  ModelDesign* d = c->design;
  HostPool* pool = c->input->pool;
  auto alloc = [&](size_t bytes) { return bytes ? host_pool_alloc(pool, bytes, HOST_BLOCK_UNZEROED) : nullptr; };
  c->continuous_values = static_cast<double*>(alloc(sizeof(double) * d->continuous_count));
  c->class_levels = static_cast<int32_t*>(alloc(sizeof(int32_t) * d->class_count));
  c->formatted_values = static_cast<char**>(alloc(sizeof(char*) * d->class_count));
  c->max_levels = 0;
  for (int i = 0; i < d->class_count; ++i) {
    c->formatted_values[i] = static_cast<char*>(alloc(d->class_vars[i].formatted_width));
    if (d->class_vars[i].level_count > c->max_levels) c->max_levels = d->class_vars[i].level_count;
  }
  c->extra_class_slots = static_cast<int32_t**>(alloc(sizeof(int32_t*) * c->extra_count));
  if (c->extra_class_slots) std::memset(c->extra_class_slots, 0, sizeof(int32_t*) * c->extra_count);
  bind_extra_variables_to_class_slots(c);
  c->level_work = static_cast<double*>(alloc(sizeof(double) * c->max_levels));
}

// The level combinations present in the data, per effect: on the workers
// when the context runs threaded and the value maps are there, else (or
// after a worker failed) on the reading thread.
void run_combination_pass(LevelContext* c) {
  ModelDesign* d = c->design;
  for (int e = 0; e < d->effect_count; ++e) d->effects[e].combination_count = d->effects[e].class_count == 0 ? 1 : 0;
  if (d->class_count == 0) {
    levelize_threads_stop(c);
    return;
  }
  for (int e = 0; e < d->effect_count; ++e) d->effects[e].combinations = nullptr;
  std::vector<CombinationKeys> keys(static_cast<size_t>(d->effect_count));
  bool done = false;
  if (c->threaded) {
    levelize_value_maps_build(c);
    if (levelize_threads_start(c) != 0) {
      done = levelize_combinations_threaded(c, keys.data()) == 0;
      if (!done) {
        // The failure is reported when the threads stop; later passes stay
        // on the reading thread, as after a failed levelization pass.
        c->threaded = 0;
        for (CombinationKeys& k : keys) k.clear();
      }
    }
  }
  levelize_threads_stop(c);
  if (!done) {
    const bool fetch_extras = !(d->flags & DESIGN_NO_EXTRA_FETCH);
    const bool keep_missing = (d->flags2 & DESIGN2_KEEP_MISSING) != 0;
    std::vector<double> extras(c->extra_count > 0 ? c->extra_count : 1);
    double weight = 0, frequency = 0;
    std::vector<int32_t> key;
    reinterpret_cast<ContextEntryFn>(c->pass_start_entry)(c);
    auto next = reinterpret_cast<ContextEntryFn>(c->next_obs_entry);
    while (next(c) != 0) {
      int flags = fetch_extras ? lookup_observation_levels(c, extras.data(), &weight, &frequency)
                               : lookup_observation_levels(c, nullptr, nullptr, nullptr);
      if (!combination_observation_counts(flags, keep_missing)) continue;
      for (int e = 0; e < d->effect_count; ++e) {
        const DesignEffect& eff = d->effects[e];
        if (eff.class_count > 0 && combination_key(eff, c->class_levels, keep_missing, &key)) keys[e].insert(key);
      }
    }
  }
  // Tables: one row per combination in key order, crossed levels then nested.
  for (int e = 0; e < d->effect_count; ++e) {
    DesignEffect& eff = d->effects[e];
    if (eff.class_count == 0) continue;
    eff.combination_count = static_cast<int32_t>(keys[e].size());
    // A table of no rows is still a table (lookups then find no row).
    size_t cells = std::max<size_t>(1, keys[e].size() * eff.class_count);
    eff.combinations = static_cast<int32_t*>(host_pool_alloc(c->input->pool, 4 * cells, HOST_BLOCK_ZEROED));
    size_t row = 0;
    for (const std::vector<int32_t>& k : keys[e]) {
      int32_t* r = eff.combinations + row * eff.class_count;
      for (int m = 0; m < eff.crossed_count; ++m) r[m] = k[eff.nested_count + m];
      for (int m = 0; m < eff.nested_count; ++m) r[eff.crossed_count + m] = k[m];
      ++row;
    }
  }
}

// Printed width of a CLASS variable's levels.
void set_print_widths(ModelDesign* d) {
  for (int i = 0; i < d->class_count; ++i) {
    DesignVariable& v = d->class_vars[i];
    const double n = v.level_count;
    v.print_width = 0;
    v.widest_raw = 0;
    switch (v.coding) {
      case 1:
      case 3:
      case 4:
      case 8:
        v.print_width = static_cast<int32_t>(std::trunc(std::log10(n + 0.5) + 5));
        break;
      case 5:
      case 10:
        v.print_width = static_cast<int32_t>(std::trunc(std::log10(n + 0.5) + 6));
        break;
      default:
        if (v.info != nullptr && v.info->type == HOST_VAR_CHARACTER) {
          for (int k = 0; k < v.level_count; ++k) {
            v.print_width = std::max(v.print_width, trimmed_length(v.levels[k], v.formatted_width));
            v.widest_raw = std::max(v.widest_raw, v.raw[k].length);
          }
        }
    }
  }
}

// First column and column count of every effect. False (with a
// message) when the column count does not fit 32 bits.
bool lay_out_columns(ModelDesign* d) {
  int64_t total = 0;
  const bool reduced = (d->flags & DESIGN_REDUCED_RANK) != 0;
  for (int e = 0; e < d->effect_count; ++e) {
    DesignEffect& eff = d->effects[e];
    int64_t part = 1;
    if (!reduced) {
      part = eff.combination_count;
    } else {
      for (int k = 0; k < eff.crossed_count; ++k) {
        int32_t levels = d->class_vars[eff.crossed[k]].level_count;
        bool full = (d->flags & DESIGN_NO_INTERCEPT) && e == 0 && k == 0;
        part *= full ? levels : levels - 1;
        if (part > INT32_MAX) break;
      }
      for (int k = 0; k < eff.nested_count && part <= INT32_MAX; ++k) part *= d->class_vars[eff.nested[k]].level_count;
    }
    int64_t columns = part;
    for (int k = 0; k < eff.constructed_count && columns <= INT32_MAX; ++k)
      columns *= std::max<int32_t>(1, d->constructed[eff.constructed[k]].column_count);
    if (part > INT32_MAX || columns > INT32_MAX || total + columns > INT32_MAX) {
      host_message(MSGSET_SHARED, MSG_MATRIX_TOO_LARGE);
      design_raise_status(d, STEP_RC_INTERNAL);
      return false;
    }
    eff.first_column = static_cast<int32_t>(total);
    eff.class_column_count = static_cast<int32_t>(part);
    eff.column_count = static_cast<int32_t>(columns);
    total += columns;
  }
  d->total_columns = static_cast<int32_t>(total);
  return true;
}

// The column map of an effect: one row per column naming the level of every
// member. An effect with constructed members has constructed columns outside
// its CLASS part: a row holds first each constructed member's column (the
// first member varying slowest), then the CLASS levels of the combination
// (column mod CLASS part), as the design rows lay the columns out. Other
// effects use their combination table (reduced rank: the reduced table).
void set_column_map(ModelDesign* d, HostPool* pool, DesignEffect* eff) {
  const bool reduced = (d->flags & DESIGN_REDUCED_RANK) != 0;
  if (d->constructed_count == 0 || eff->constructed_count == 0) {
    eff->column_map = reduced ? eff->reduced_combinations : eff->combinations;
    eff->column_map_row = eff->class_count;
    return;
  }
  if (reduced && eff->class_count > 0 && eff->reduced_combinations == nullptr)
    build_level_combinations(d, pool, eff, nullptr);
  const int32_t* table = reduced ? eff->reduced_combinations : eff->combinations;
  const int nc = eff->constructed_count, row_length = nc + eff->class_count;
  const int64_t part = std::max<int32_t>(1, eff->class_column_count);
  eff->column_map_row = row_length;
  eff->column_map = design_host::alloc_zero<int32_t>(
      pool, static_cast<size_t>(std::max<int64_t>(1, static_cast<int64_t>(eff->column_count) * row_length)));
  for (int64_t col = 0; col < eff->column_count; ++col) {
    int32_t* row = eff->column_map + col * row_length;
    int64_t divisor = part;
    for (int k = nc - 1; k >= 0; --k) {
      const int64_t n = std::max<int32_t>(1, d->constructed[eff->constructed[k]].column_count);
      row[k] = static_cast<int32_t>((col / divisor) % n);
      divisor *= n;
    }
    const int64_t combination = col % part;
    for (int m = 0; m < eff->class_count; ++m)
      row[nc + m] = table != nullptr ? table[combination * eff->class_count + m] : -1;
  }
}

}  // namespace

int c_string_length(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

void bind_extra_variables_to_class_slots(LevelContext* c) {
  ModelDesign* d = c->design;
  for (int x = 0; x < c->extra_count && c->extra_class_slots != nullptr; ++x) {
    c->extra_class_slots[x] = nullptr;
    const HostVarInfo* xi = c->extra_vars[x].info;
    for (int i = 0; xi != nullptr && i < d->class_count; ++i) {
      const HostVarInfo* ci = d->class_vars[i].info;
      if (ci != nullptr && ci->number == xi->number) {
        c->extra_class_slots[x] = &c->class_levels[i];
        break;
      }
    }
  }
}

int start_pass_input_cb(LevelContext* c) {
  return host_ds_start_pass(c->input->data_set, HOST_PASS_REWIND) != 0 ? 1 : 0;
}

int start_pass_alt_source_cb(LevelContext* c) {
  host_source_start_pass(c->input->data_set, 1);
  return 0;
}

int forward_engine_read_cb(LevelizeEngine* engine, ModelDesign*) {
  auto* c = static_cast<LevelContext*>(engine->source);
  c->formatted_mode = engine->pass_mode;
  return reinterpret_cast<ContextEntryFn>(c->pass_start_entry)(c);
}

int levelize_design(LevelContext* c) {
  ModelDesign* d = c->design;
  // Constructed effects of kind 1 take the missing-level option from all members or none.
  d->lag_maps_built = 0;
  for (int k = 0; k < d->constructed_count; ++k) {
    const ConstructedEffect& ce = d->constructed[k];
    if (ce.type != 1 || ce.class_count == 0) continue;
    int with = 0;
    for (int m = 0; m < ce.class_count; ++m) with += d->class_vars[ce.class_members[m]].missing_level ? 1 : 0;
    if (with != 0 && with != ce.class_count) {
      HostMsgArg args[1] = {host_arg_text(ce.name, ce.name_length)};
      host_message(MSGSET_DESIGN, MSG_MULTIMEMBER_MISSING_MIXED, args, 1);
      host_step_exit(STEP_RC_SYNTAX, 0);
      return LEVELIZE_NO_LEVELS;
    }
  }
  // A member of a multimember effect whose missing values form a level is an ordinary variable.
  for (int i = 0; i < d->class_count; ++i)
    if (d->class_vars[i].missing_level && d->class_vars[i].multimember) d->class_vars[i].multimember = 0;
  // The standardization accumulators of standardized polynomials start empty.
  for (StandardizationSums* sums : d->standardization) {
    if (sums == nullptr) continue;
    std::fill(sums->sum1, sums->sum1 + d->continuous_count, 0.0);
    std::fill(sums->sum2, sums->sum2 + d->continuous_count, 0.0);
    sums->frequency_sum = sums->observations = sums->weight_sum = 0;
  }
  // The frequency variable, and the weight count in line with the weight table.
  if (c->freq_var != nullptr && d->freq_var == nullptr) d->freq_var = c->freq_var;
  level_context_normalise_weights(c);
  // The read routines.
  const bool alt = (d->flags & DESIGN_ALT_SOURCE) != 0;
  make_entry(alt ? as_entry(start_pass_alt_source_cb) : as_entry(start_pass_input_cb), &c->pass_start_entry);
  make_entry(alt ? as_entry(obs_read_next_spooled) : as_entry(obs_read_next), &c->next_obs_entry);
  make_entry(as_entry(obs_get_fields), &c->get_fields_entry);
  // Variable numbers by name.
  if (HostDataSet* ds = c->input->data_set; ds != nullptr) {
    for (int x = 0; x < c->extra_count; ++x) refresh_number(ds, &c->extra_vars[x]);
    for (int w = 0; w < c->weight_count; ++w) refresh_number(ds, &c->weight_vars[w]);
    refresh_number(ds, c->freq_var);
    refresh_number(ds, c->aux_value_var_1);
    refresh_number(ds, c->model_value_var);
  }
  // The data pass, while the design has no levels.
  if ((d->class_count > 0 && d->class_vars[0].level_count == 0) ||
      (d->continuous_count > 0 && d->continuous_vars[0].level_count == 0)) {
    int rc = run_data_pass(c);
    if (rc != LEVELIZE_OK) {
      levelize_threads_stop(c);
      return rc;
    }
  }
  // Every CLASS variable needs levels and every continuous variable a centre.
  if (!(d->flags2 & DESIGN2_KEEP_MISSING)) {
    bool levels = true;
    for (int i = 0; i < d->class_count && c->observation_hook == nullptr; ++i)
      if (d->class_vars[i].level_count == 0) levels = false;
    for (int k = 0; k < d->continuous_count; ++k)
      if (is_missing_value(d->continuous_vars[k].centre)) levels = false;
    if (!levels) {
      levelize_threads_stop(c);  // the value maps kept for the combination pass
      return LEVELIZE_NO_LEVELS;
    }
  }
  // The per-observation arrays.
  size_context_arrays(c);
  // The level combinations (full rank only).
  if (!(d->flags & DESIGN_REDUCED_RANK)) run_combination_pass(c);
  else levelize_threads_stop(c);
  if (obs_read_status(c) != 0) return LEVELIZE_READ_FAILED;
  // Print widths.
  set_print_widths(d);
  // Constructed effects.
  if (prepare_constructed_effects(c) != 0)
    return obs_read_status(c) != 0 ? LEVELIZE_READ_FAILED : LEVELIZE_CONSTRUCTED_FAILED;
  // The column layout.
  if (!lay_out_columns(d)) return LEVELIZE_TOO_LARGE;
  // Column names.
  if (!(d->flags & DESIGN_SKIP_NAMING)) {
    for (int k = 0; k < d->constructed_count; ++k) label_constructed_effect_levels(c, &d->constructed[k]);
    if (d->flags & DESIGN_REDUCED_RANK)
      for (int e = 0; e < d->effect_count; ++e)
        if (d->effects[e].class_count > 0) build_level_combinations(d, c->input->pool, &d->effects[e], nullptr);
    for (int e = 0; e < d->effect_count; ++e) set_column_map(d, c->input->pool, &d->effects[e]);
    d->longest_name = 0;
    d->longest_label = 0;
    if (d->per_effect_naming) {
      d->column_names = design_host::alloc_zero<char*>(c->input->pool, d->total_columns);
      d->column_labels = design_host::alloc_zero<char*>(c->input->pool, d->total_columns);
      int name_width = 0;
      for (int e = 0; e < d->effect_count; ++e)
        if (d->effects[e].name != nullptr) name_width = std::max(name_width, c_string_length(d->effects[e].name));
      for (int e = 0; e < d->effect_count; ++e) name_effect_columns(d, c->input->pool, e, name_width);
    } else {
      name_design_columns(c);
    }
    if ((d->class_count > 0 || d->constructed_count > 0) && !d->unique_names_off) make_column_names_unique(c);
  }
  // The crossproduct interface.
  DesignInterfaceBlock& b = c->interface_block;
  make_entry(as_entry(usable_extra_values_cb), &b.usable_extra_values);
  make_entry(as_entry(usable_weight_cb), &b.usable_weight);
  b.response_count = c->extra_count;
  b.responses = static_cast<double*>(
      c->extra_count > 0 ? host_pool_alloc(c->input->pool, sizeof(double) * c->extra_count, HOST_BLOCK_ZEROED)
                         : nullptr);
  b.leading = 0;
  sscp_register_callbacks(&b);
  return LEVELIZE_OK;
}
