// The levelization engine's pass: creation with its default callbacks, the
// observation loop, the handling of one observation, and the continuous
// ranges. Levels are collected per CLASS variable in an ordered map over the
// formatted value (level_tree.h), nodes in the engine's pool.
#include "design/levelize/levelize_engine.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "design/records/design_host.h"
#include "design/records/format_width.h"
#include "support/host/host_access_data.h"
#include "design/levelize/levelize_design.h"
#include "design/levelize/level_rules.h"
#include "design/levelize/level_tree.h"
#include "design/levelize/levelize_threads.h"
#include "support/text/padded_text.h"

namespace {

// Also the fallback when `format_width` yields nothing positive, so a key is at least one byte
// wide.
constexpr int32_t RULE_WIDTH_DEFAULT = 16;  // formatted width 0 before the pass
constexpr uint32_t ENGINE_POOL_FLAGS = 4102;

// A variable without `info` counts as numeric. It still gets a numeric slot, but the fetch and the
// observation loop skip it.
bool is_numeric(const DesignVariable& v) { return v.info == nullptr || v.info->type != HOST_VAR_CHARACTER; }
int raw_length(const DesignVariable& v) { return v.info ? v.info->length : 8; }

}  // namespace

void* pool_alloc_block(HostPool* pool, size_t size) { return host_pool_alloc(pool, size, HOST_BLOCK_UNZEROED); }
void fill_doubles(double value, double* array, int count) {
  for (int i = 0; i < count; ++i) array[i] = value;
}

// The engine lives in the pool it creates, along with its arrays and nodes, so destroying that
// pool also frees `e`. The callbacks set at the end are defaults; a caller may replace them before
// `levelize_run`, as `run_data_pass` does.
LevelizeEngine* levelize_job_create(HostDataSet* data_set, ModelDesign* d) {
  HostPool* pool = host_pool_create(0, 1024, ENGINE_POOL_FLAGS);
  auto* e = design_host::alloc_zero<LevelizeEngine>(pool, 1);
  e->pool = pool;
  // Widths, offsets and reference rules of the CLASS variables.
  d->class_width_sum = 0;
  d->widest_class = 0;
  for (int i = 0; i < d->class_count; ++i) {
    DesignVariable& v = d->class_vars[i];
    // The resolved width is written back to the design: 0 becomes 16, -1 asks `format_width`, and
    // a result that is still not positive becomes 16. Keys, node sizes and the later level arrays
    // all rely on this value.
    if (v.formatted_width == 0) v.formatted_width = RULE_WIDTH_DEFAULT;
    else if (v.formatted_width == -1) v.formatted_width = format_width(v.info);
    if (v.formatted_width <= 0) v.formatted_width = RULE_WIDTH_DEFAULT;
    // Offsets are running sums of the widths: widths 16, 8 and 4 give offsets 0, 16 and 24, a sum
    // of 28 and a widest of 16.
    v.offset = d->class_width_sum;
    d->class_width_sum += v.formatted_width;
    if (v.formatted_width > d->widest_class) d->widest_class = v.formatted_width;
    if (v.reference_level == 0) v.reference_level = REFERENCE_LAST;
  }
  e->key_position = LEVEL_NODE_KEY_POSITION;
  // Sized for the widest variable, because a spare node left over by one variable may take the key
  // of another.
  e->node_size = d->widest_class + 63;
  int nc = d->class_count, nk = d->continuous_count;
  e->class_count = nc;
  e->level_counts = design_host::alloc_zero<int32_t>(pool, nc);
  e->trees = design_host::alloc_zero<LevelTree*>(pool, nc);
  e->lists = design_host::alloc_zero<LevelNode*>(pool, nc);
  e->active = design_host::alloc_zero<int32_t>(pool, nc);
  e->kind_index = design_host::alloc_zero<int32_t>(pool, nc);
  e->formatted = design_host::alloc_zero<char*>(pool, nc);
  e->char_index = design_host::alloc_zero<int32_t>(pool, nc);
  e->numeric_index = design_host::alloc_zero<int32_t>(pool, nc);
  for (int i = 0; i < nc; ++i) {
    DesignVariable& v = d->class_vars[i];
    // Trees hold a `std::map`, so they come from `new`; the pool would not run their destructors.
    e->trees[i] = new LevelTree();
    e->active[i] = 1;
    e->formatted[i] = static_cast<char*>(host_pool_alloc(pool, v.formatted_width, HOST_BLOCK_ZEROED));
    if (is_numeric(v)) {
      // `kind_index` leads from a variable to its slot among those of its kind, and the index
      // arrays lead back. Numeric, character, numeric gives `kind_index` 0, 0, 1, `numeric_index`
      // 0, 2 and `char_index` 1.
      e->kind_index[i] = e->numeric_count;
      e->numeric_index[e->numeric_count++] = i;
    } else {
      e->kind_index[i] = e->char_count;
      e->char_index[e->char_count++] = i;
    }
  }
  e->numeric_raw = design_host::alloc_zero<double>(pool, e->numeric_count);
  e->char_raw = design_host::alloc_zero<RawTextSlot>(pool, e->char_count);
  for (int k = 0; k < e->char_count; ++k) {
    int len = raw_length(d->class_vars[e->char_index[k]]);
    e->char_raw[k].buffer = static_cast<char*>(host_pool_alloc(pool, len > 0 ? len : 1, HOST_BLOCK_ZEROED));
    e->char_raw[k].length = len;
  }
  e->minima = design_host::alloc_zero<double>(pool, nk);
  e->maxima = design_host::alloc_zero<double>(pool, nk);
  e->continuous_values = design_host::alloc_zero<double>(pool, nk);
  // The limits start inverted, so the first value replaces both; a pair still at these values
  // tells `numeric_mid_halfrange` that nothing was seen.
  fill_doubles(DBL_MAX, e->minima, nk);
  fill_doubles(-DBL_MAX, e->maxima, nk);
  // The default callbacks cast `source` to a `HostDataSet`, so a caller that puts another object
  // here must replace those callbacks too.
  e->source = data_set;
  e->pass_mode = 1;
  e->rewind = levelize_rewind_callback;
  e->read = levelize_read_next_callback;
  e->fetch = levelize_fetch_values_callback;
  e->filter = nullptr;
  return e;
}

// Accepts null. The trees are deleted before the pool goes, because the array pointing at them is
// pool memory; `e` is invalid afterwards.
void levelize_engine_destroy(LevelizeEngine* e) {
  if (e == nullptr) return;
  HostPool* pool = e->pool;
  for (int32_t i = 0; e->trees != nullptr && i < e->class_count; ++i) {
    delete e->trees[i];
    e->trees[i] = nullptr;
  }
  host_pool_destroy(pool);
}

// Returns 1 when the pass started; on 0 `levelize_run` reads nothing.
int levelize_rewind_callback(LevelizeEngine* e, ModelDesign* d) {
  auto* ds = static_cast<HostDataSet*>(e->source);
  for (int i = 0; i < d->class_count; ++i) {
    const HostVarInfo* info = d->class_vars[i].info;
    if (info != nullptr && info->number > 0) host_declare_vars(ds, HOST_DECLARE_READ, &info->number, 1);
  }
  return host_ds_start_pass(ds, HOST_PASS_REWIND) != 0 ? 1 : 0;
}

int levelize_read_next_callback(LevelizeEngine* e) {
  auto* ds = static_cast<HostDataSet*>(e->source);
  if (ds == nullptr) return 0;
  // A failed read is reported by the host and ends the pass.
  return host_read_next_record(ds, HOST_READ_REQUEST_NEXT) == HOST_READ_OK ? 1 : 0;
}

// Fetches each CLASS value twice: formatted as the tree key, and raw to be kept with the level.
// The buffers are overwritten at the next observation, so whatever must last is copied into a
// node.
int levelize_fetch_values_callback(LevelizeEngine* e, ModelDesign* d) {
  auto* ds = static_cast<HostDataSet*>(e->source);
  for (int k = 0; k < d->continuous_count; ++k) {
    const HostVarInfo* info = d->continuous_vars[k].info;
    if (info != nullptr) host_get_num_value(ds, info->number, &e->continuous_values[k]);
  }
  for (int i = 0; i < d->class_count; ++i) {
    DesignVariable& v = d->class_vars[i];
    if (v.info == nullptr) continue;
    warn_formatted_width(&v);
    host_get_formatted_value(ds, v.info->number, v.formatted_width, e->formatted[i]);
    if (is_numeric(v)) host_get_num_value(ds, v.info->number, &e->numeric_raw[e->kind_index[i]]);
    else host_get_char_value(ds, v.info->number, v.info->length, e->char_raw[e->kind_index[i]].buffer);
  }
  if (d->freq_var != nullptr && d->freq_var->info != nullptr)
    host_get_num_value(ds, d->freq_var->info->number, &d->frequency_value);
  return 1;
}

void levelize_run(HostDataSet* data_set, LevelizeEngine* e, ModelDesign* d) {
  // The threaded pass when workers exist; after a worker failure (the
  // threads are then torn down) the pass runs again single-threaded.
  if (e->threads != nullptr && e->threads->workers > 0 && e->threads->ready) {
    if (levelize_run_threaded(e, d) == 0) return;
    // Nodes and counts are reset together, so the second pass does not add to earlier frequencies
    // and `first_appearance` starts at 0 again.
    for (int i = 0; i < d->class_count; ++i) {
      e->trees[i]->nodes.clear();
      e->level_counts[i] = 0;
    }
  }
  e->pass_mode = 1;
  if (e->rewind(e, d) == 0) return;
  LevelNode* last = nullptr;
  // Kept across observations, so a node that found its key already present is reused by the next
  // lookup.
  LevelNode* spare = nullptr;
  while (e->read(e) != 0) levelize_add_observation(data_set, e, d, &last, &spare);
}

// Returns 1 when the observation counted and 0 when the filter or the rules rejected it; a
// rejected one changes neither trees nor ranges.
int levelize_add_observation(HostDataSet*, LevelizeEngine* e, ModelDesign* d, LevelNode** last, LevelNode** spare) {
  // Fetch and filter.
  if (e->fetch != nullptr) e->fetch(e, d);
  else levelize_fetch_values_callback(e, d);
  if (e->filter != nullptr && e->filter(e) == 0) return 0;

  if (!level_rules::observation_counts(e, d)) return 0;

  const bool keep_missing = (d->flags2 & DESIGN2_KEEP_MISSING) != 0;
  const int64_t weight = level_rules::observation_weight(d->freq_var != nullptr, d->frequency_value);
  for (int i = 0; i < d->class_count; ++i) {
    DesignVariable& v = d->class_vars[i];
    if (v.info == nullptr || !e->active[i]) continue;
    // Skips this variable only; the observation can still add levels to the others.
    if (level_rules::missing_value_skipped(v, keep_missing) && level_rules::engine_value_missing(e, d, i)) continue;
    if (*spare == nullptr) *spare = static_cast<LevelNode*>(host_pool_alloc(e->pool, e->node_size, HOST_BLOCK_ZEROED));
    LevelNode* node = *spare;
    // The key must be in place before the insert, since the map's `string_view` points into the
    // node. It is compared over the full width, trailing blanks included, and must not change once
    // inserted.
    std::memcpy(level_node_key(node), e->formatted[i], v.formatted_width);
    LevelNode* found = level_tree_insert(e->trees[i], node, v.formatted_width);
    if (found == nullptr) {
      // A new level.
      if (is_numeric(v)) {
        node->raw.number = e->numeric_raw[e->kind_index[i]];
      } else {
        const RawTextSlot& s = e->char_raw[e->kind_index[i]];
        // The level needs its own copy, as the next fetch reuses `s.buffer`.
        node->raw.text = static_cast<char*>(host_pool_alloc(e->pool, s.length > 0 ? s.length : 1, HOST_BLOCK_ZEROED));
        std::memcpy(node->raw.text, s.buffer, s.length);
        node->raw_length = static_cast<int32_t>(s.length);
      }
      node->frequency = weight;
      // Numbers levels from 0 in order of arrival, while the tree orders them by key.
      node->first_appearance = e->level_counts[i]++;
      *last = node;
      *spare = nullptr;
    } else {
      // Different raw values may share one formatted value, such as 1.2 and 1.4 both shown as 1,
      // so `keep_smaller` settles which raw value the level keeps.
      if (is_numeric(v)) {
        level_rules::keep_smaller(&found->raw.number, e->numeric_raw[e->kind_index[i]]);
      } else {
        const RawTextSlot& s = e->char_raw[e->kind_index[i]];
        level_rules::keep_smaller(found->raw.text, s.buffer, s.length);
      }
      found->frequency += weight;
    }
  }
  level_rules::widen_ranges(e, d);
  return 1;
}

// The return value becomes the variable's `level_count`: 0 when no value was seen, with centre and
// scale left untouched, 1 for a constant and 2 otherwise. A range of 2 to 10 gives centre 6 and
// scale 4; a constant gives scale 0.
int numeric_mid_halfrange(HostPool*, LevelizeEngine* e, ModelDesign* d, int index, double* centre) {
  double lo = e->minima[index], hi = e->maxima[index];
  if (lo == DBL_MAX && hi == -DBL_MAX) return 0;
  DesignVariable& v = d->continuous_vars[index];
  *centre = (hi + lo) / 2;
  v.scale = (hi - lo) / 2;
  return hi == lo ? 1 : 2;
}
