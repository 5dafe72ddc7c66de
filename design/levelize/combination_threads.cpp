// The threaded combination pass: set-up of the combination workers, their
// buffer routine, the reading thread's side (levels by raw value through the
// value maps, rows of levels to the workers, the merge of their keys) and
// the stop that releases the threads' record.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "design/records/design_host.h"
#include "support/host/host_access_design.h"
#include "design/access/level_context.h"
#include "design/levelize/combination_keys.h"
#include "design/levelize/level_rules.h"
#include "design/levelize/levelize_engine.h"
#include "design/levelize/levelize_threads.h"
#include "design/levelize/thread_kit.h"
#include "design/levelize/worker_trees.h"
#include "support/glue/host_glue.h"
#include "support/host/host_access.h"
#include "support/host/host_access_kernel.h"

namespace {

using levelize_kit::is_character;
using levelize_kit::new_event;
using levelize_kit::round8;
using levelize_kit::take;

constexpr int64_t BUFFER_MEMORY_FACTOR = 102;  // all buffers together: at most 102 x the memory figure

// The reading thread's fetch targets and the value-map lookup of one pass.
struct RawLookup {
  ValueMaps* maps;
  // Numeric and character variables are counted separately, because their raw values arrive in two
  // arrays, numbers and slots. CLASS variables of types numeric, character, numeric get the
  // indexes 0, 0, 1.
  std::vector<int32_t> kind_index;       // per CLASS variable: its index among its kind
  std::vector<double> numbers;           // "u": numeric raw values
  std::vector<std::vector<char>> texts;  // buffers of the character slots
  std::vector<RawTextSlot> slots;        // "b": character raw values
  // Cleared by fetch_raw for each observation, so several map misses in one observation read the
  // formatted values once.
  bool formatted_fetched = false;        // the observation's formatted values were read (a map miss)
};

GetFieldsFn get_fields(LevelContext* c) {
  return c->get_fields_entry != nullptr ? reinterpret_cast<GetFieldsFn>(c->get_fields_entry) : obs_get_fields;
}

// The letters of the field string pair with the pointers after it by position, six of each, so a
// change to one side needs the same change to the other.
void fetch_raw(LevelContext* c, void* datum, double* extra_out, double* weight_out, double* frequency_out) {
  auto* r = static_cast<RawLookup*>(datum);
  r->formatted_fetched = false;
  get_fields(c)(c, "zubywf", static_cast<void*>(c->continuous_values), static_cast<void*>(r->numbers.data()),
                static_cast<void*>(r->slots.data()), static_cast<void*>(extra_out), static_cast<void*>(weight_out),
                static_cast<void*>(frequency_out));
}

// A level by raw value. A raw value the levelization pass never met is
// looked up by its formatted value, as the single-threaded pass does, and
// remembered.
int32_t level_of_raw_value(LevelContext* c, int i, void* datum) {
  // The value maps are indexed by the variable's own number i, the fetched raw values by its index
  // k among its kind; the two must not be exchanged.
  auto* r = static_cast<RawLookup*>(datum);
  const DesignVariable& v = c->design->class_vars[i];
  const int k = r->kind_index[static_cast<size_t>(i)];
  const std::string key = is_character(v) ? level_rules::raw_key(v, 0, r->slots[k].buffer, r->slots[k].length)
                                          : level_rules::raw_key(v, r->numbers[k], nullptr, 0);
  auto& levels = r->maps->levels[static_cast<size_t>(i)];
  if (auto found = levels.find(key); found != levels.end()) return found->second;
  if (!r->formatted_fetched) {
    get_fields(c)(c, "c", static_cast<void*>(c->formatted_values));
    r->formatted_fetched = true;
  }
  // This lookup works on c->formatted_values, which the fetch above must have filled for the
  // current observation.
  const int32_t level = level_of_formatted_value(c, i, nullptr);
  // Whatever level came back is stored, so the next observation with this raw value ends at the
  // find above. The maps belong to the thread record, not to this pass. Workers receive finished
  // levels and do not touch the maps in their buffer routine, so this insertion takes no lock.
  levels.emplace(key, level);
  return level;
}

}  // namespace

// Runs on a worker for one filled buffer. It writes to the trees of its own slot alone, which is
// why no lock is needed. Running out of memory becomes a return code, and the keys inserted before
// that stay in the trees.
int levelize_process_buffer(WorkerSlot* slot) {
  ObservationBuffer* b = slot->buffer;
  const ModelDesign* d = b->design;
  const bool keep_missing = (d->flags2 & DESIGN2_KEEP_MISSING) != 0;
  std::vector<CombinationKeys>& trees = slot->trees->combinations;
  try {
    std::vector<int32_t> key;
    for (int64_t r = 0; r < b->rows; ++r) {
      const auto* levels = reinterpret_cast<const int32_t*>(b->data + r * b->stride);
      for (int e = 0; e < d->effect_count; ++e) {
        const DesignEffect& eff = d->effects[e];
        if (eff.class_count == 0 || !combination_key(eff, levels, keep_missing, &key)) continue;
        trees[static_cast<size_t>(e)].insert(key);
      }
    }
  } catch (const std::bad_alloc&) {
    return LEVELIZE_WORKER_NO_MEMORY;
  }
  return 0;
}

// Returns 1 when every worker has its thread, and 0 when the pass does not qualify or its set-up
// fails. The value maps must be built beforehand, since the reading thread finds levels by raw
// value.
int levelize_threads_start(LevelContext* c) {
  LevelizeThreads* t = c->threads;
  ModelDesign* d = c->design;
  if (!c->threaded || t == nullptr || t->workers <= 0 || !t->ready || !t->value_maps_kept || t->maps == nullptr ||
      !t->maps->built || t->pool == nullptr || d->class_count == 0 || c->observation_hook != nullptr ||
      !kernel_present())
    return 0;
  // Without an effect that has CLASS members the workers would skip every effect and collect no
  // key.
  bool class_effects = false;
  for (int e = 0; e < d->effect_count; ++e) class_effects = class_effects || d->effects[e].class_count > 0;
  if (!class_effects) return 0;
  t->status = 0;
  t->started = 0;
  t->running = 0;
  t->combination_ready = 0;
  t->effect_count = d->effect_count;
  // Rows of the observations' levels; all buffers within the memory figure.
  t->row_stride = round8(4 * d->class_count);
  int64_t rows = t->rows_per_buffer;
  const int64_t limit = BUFFER_MEMORY_FACTOR * host_memory_figure();
  const int64_t all = static_cast<int64_t>(t->workers) * t->row_stride;
  // With 4 workers and a stride of 16, one row in every buffer takes 64 bytes; a limit of 102000
  // then allows 1593 rows each, 101952 bytes in all. A limit below 64 still gives one row, which
  // exceeds it.
  if (all * rows > limit) rows = std::max<int64_t>(1, limit / all);  // at least one row, whatever the figure
  t->buffers = static_cast<ObservationBuffer*>(take(t->pool, sizeof(ObservationBuffer) * t->workers));
  t->slots = static_cast<WorkerSlot*>(take(t->pool, sizeof(WorkerSlot) * t->workers));
  auto give_up = [&] {
    levelize_threads_stop(c);
    return 0;
  };
  if (t->buffers == nullptr || t->slots == nullptr) return give_up();
  for (int w = 0; w < t->workers; ++w) {
    ObservationBuffer& b = t->buffers[w];
    b.capacity = rows;
    b.worker = w;
    b.stride = t->row_stride;
    b.design = d;
    b.data = static_cast<uint8_t*>(take(t->pool, static_cast<size_t>(b.stride) * static_cast<size_t>(rows)));
    // The slot is constructed before b.data is tested, so a give-up in this round finds an
    // initialised slot.
    WorkerSlot* s = new (&t->slots[w]) WorkerSlot{};
    if (b.data == nullptr) return give_up();
    s->buffer = &b;
    s->index = w;
    s->owner = t;
    s->trees = new (std::nothrow) WorkerTrees;
    if (s->trees == nullptr) return give_up();
    s->trees->combinations.resize(static_cast<size_t>(d->effect_count));
    s->work = new_event();
    s->error = new_event();
    s->finished = new_event();
    s->stop = new_event();
    if (!s->work || !s->error || !s->finished || !s->stop) return give_up();
    // The thread receives the slot itself, so its buffer, trees and events have to be in place
    // before the thread is created.
    ThreadRequest request{levelize_worker, s, s->finished, 0x80000000u};
    s->thread = kernel_create_thread(&request);
    if (s->thread == nullptr) return give_up();
    // Set with the first thread rather than after the last, so a give-up in a later round stops
    // with the flag already on.
    t->started = 1;
  }
  t->combination_ready = 1;
  return 1;
}

// Needs a levelize_threads_start that returned 1, and one element of keys per effect. Returns 0
// with the workers' keys merged, or 1 with the reason in t->status and keys left as they were.
int levelize_combinations_threaded(LevelContext* c, CombinationKeys* keys) {
  LevelizeThreads* t = c->threads;
  ModelDesign* d = c->design;
  t->observations = 0;
  t->running = 1;
  t->current = 0;
  for (int w = 0; w < t->workers; ++w) t->buffers[w].rows = 0;

  RawLookup raw;
  raw.maps = t->maps;
  raw.kind_index.assign(static_cast<size_t>(d->class_count), 0);
  int numeric = 0, character = 0;
  for (int i = 0; i < d->class_count; ++i) {
    const DesignVariable& v = d->class_vars[i];
    raw.kind_index[static_cast<size_t>(i)] = is_character(v) ? character++ : numeric++;
    if (is_character(v)) raw.texts.emplace_back(static_cast<size_t>(std::max(v.info->length, 1)), ' ');
  }
  raw.numbers.assign(static_cast<size_t>(std::max(numeric, 1)), 0.0);
  raw.slots.resize(static_cast<size_t>(std::max(character, 1)));
  // The slots point into the text buffers, so they are filled only once all of those exist.
  for (int k = 0; k < character; ++k)
    raw.slots[k] = RawTextSlot{raw.texts[k].data(), static_cast<int64_t>(raw.texts[k].size())};
  const ObservationLevelSource source{fetch_raw, level_of_raw_value, &raw};

  const bool fetch_extras = !(d->flags & DESIGN_NO_EXTRA_FETCH);
  const bool keep_missing = (d->flags2 & DESIGN2_KEEP_MISSING) != 0;
  std::vector<double> extras(static_cast<size_t>(std::max(c->extra_count, 1)));
  double weight = 0, frequency = 0;
  bool failed = false;
  reinterpret_cast<ContextEntryFn>(c->pass_start_entry)(c);
  auto next = reinterpret_cast<ContextEntryFn>(c->next_obs_entry);
  // The failure test comes first, so no further observation is read once a buffer could not be
  // passed on.
  while (!failed && next(c) != 0) {
    ++t->observations;
    const int flags = fetch_extras ? lookup_observation_levels_from(c, &source, extras.data(), &weight, &frequency)
                                   : lookup_observation_levels_from(c, &source, nullptr, nullptr, nullptr);
    if (!combination_observation_counts(flags, keep_missing)) continue;
    ObservationBuffer& b = t->buffers[t->current];
    std::memcpy(b.data + b.rows * b.stride, c->class_levels, sizeof(int32_t) * static_cast<size_t>(d->class_count));
    // A full buffer is passed on at once, so the copy above finds room for its row. With a
    // capacity of 1 this happens for every observation that counts.
    if (++b.rows == b.capacity) failed = !levelize_pass_next_buffer(t);
  }
  // The drain has to precede the merge, which reads the trees that the workers fill without a
  // lock.
  if (!failed) failed = !levelize_pass_drain(t);
  if (failed) {
    t->status = levelize_failure_status(t);
    return 1;
  }
  for (int e = 0; e < d->effect_count; ++e)
    for (int w = 0; w < t->workers; ++w) {
      CombinationKeys& mine = t->slots[w].trees->combinations[static_cast<size_t>(e)];
      keys[e].merge(mine);
    }
  return 0;
}

// Also called by the set-up when it gives up halfway, so the teardown has to cope with a partly
// filled record.
void levelize_threads_stop(LevelContext* c) {
  if (c->threads != nullptr) levelize_threads_teardown(c->threads, c->design, 1);
}
