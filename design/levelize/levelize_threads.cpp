// Threaded levelization: set-up and teardown of the workers, the worker
// thread and its buffer routine, and the failure statuses.
#include "design/levelize/levelize_threads.h"
#include "design/levelize/thread_kit.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "design/records/design_host.h"
#include "support/host/host_access_design.h"
#include "design/access/level_context.h"
#include "design/levelize/levelize_design.h"
#include "design/levelize/level_rules.h"
#include "design/levelize/levelize_engine.h"
#include "design/levelize/worker_trees.h"
#include "hostif/message_ids.h"
#include "support/glue/host_glue.h"
#include "support/host/host_access.h"
#include "support/host/host_access_kernel.h"
#include "support/host/host_access_data.h"
#include "support/text/level_lookup.h"
#include "support/text/padded_text.h"

namespace {

using levelize_kit::event_is_set;
using levelize_kit::is_character;
using levelize_kit::new_event;
using levelize_kit::round8;
using levelize_kit::take;

constexpr int ROWS_PER_BUFFER_MIN = 20;

// The level text of a formatted value in `width` bytes, as the host's
// formatted-value service fits it: a text longer than the width loses its
// leading blanks first, then is cut; a shorter one is blank-filled.
std::string fitted_text(const char* text, int32_t length, int32_t width) {
  std::string out(static_cast<size_t>(width), ' ');
  if (length > width)
    while (length > 0 && *text == ' ') ++text, --length;
  std::memcpy(out.data(), text, static_cast<size_t>(std::min(length, width)));
  return out;
}

// Stops every worker, reports a failure once, and releases the threads and events.
void stop_workers(LevelizeThreads* t, ModelDesign* d) {
  if (t->slots == nullptr) return;
  bool reported = false;
  for (int w = 0; w < t->workers; ++w) {
    WorkerSlot& s = t->slots[w];
    if (s.thread != nullptr) {
      if (s.stop) s.stop->ops->set(s.stop);
      if (s.work) s.work->ops->set(s.work);  // wakes a waiting worker to see the stop
      s.thread->ops->release(s.thread);      // joins
      s.thread = nullptr;
    }
    // Read once the worker is joined: before, it may still be writing it.
    if (s.error_code != 0 && t->status > 1) t->status = worker_failure_status(s.error_code);
    if (event_is_set(s.error)) {
      if (!reported) host_message(MSGSET_DESIGN, MSG_LEVELIZE_WORKER_FAILED);
      reported = true;
      design_raise_status(d, DESIGN_STATUS_WORKER_FAILED);
      s.error->ops->reset(s.error);
    }
    for (KernelEvent** e : {&s.work, &s.error, &s.finished, &s.stop}) {
      if (*e != nullptr) (*e)->ops->release(*e);
      *e = nullptr;
    }
  }
  t->running = 0;
  t->started = 0;
  if (t->status >= 43) {
    host_message(MSGSET_DESIGN, t->status);
    design_raise_status(d, DESIGN_STATUS_WORKER_FAILED);
  }
}

}  // namespace

int32_t worker_failure_status(int32_t c) {
  if (c >= 1 && c <= 9) return 42 + c;
  if (c == 11) return 52;
  if (c == 12) return 53;
  if (c == 13) return 54;
  return 55;
}

int32_t levelize_rows_per_buffer(int64_t figure, int64_t all_row_bytes, int64_t n, int32_t workers) {
  const double s = 256.0 * static_cast<double>(figure);
  int64_t x =
      n < 1 ? 1000 : (n < 200000 ? n / (2 * static_cast<int64_t>(workers)) : n / (4 * static_cast<int64_t>(workers)));
  const double by_memory = all_row_bytes > 0 ? s / (5.0 * static_cast<double>(all_row_bytes)) : 0.0;
  if (by_memory < static_cast<double>(x)) x = static_cast<int64_t>(by_memory);
  if (x < ROWS_PER_BUFFER_MIN) x = ROWS_PER_BUFFER_MIN;
  if (x > INT32_MAX) x = INT32_MAX;
  return static_cast<int32_t>(x);
}

void worker_error_hook(void* slot, int code) {
  // The host error ends this worker's buffer, not the step: the worker loop
  // sees the code and reports it through its error event.
  auto* s = static_cast<WorkerSlot*>(slot);
  s->error_code = code + 1;
}

int levelize_worker_buffer(WorkerSlot* slot) {
  ObservationBuffer* b = slot->buffer;
  ModelDesign* d = b->design;
  LevelizeThreads* t = slot->owner;
  WorkerTrees* trees = slot->trees;
  const bool keep_missing = (d->flags2 & DESIGN2_KEEP_MISSING) != 0;
  try {
    for (int64_t r = 0; r < b->rows; ++r) {
      const uint8_t* row = b->data + r * b->stride;
      int64_t obs = 0;
      std::memcpy(&obs, row, 8);
      double frequency = 0;
      if (t->freq_offset != 0) std::memcpy(&frequency, row + 8, 8);
      const int64_t weight = level_rules::observation_weight(t->freq_offset != 0, frequency);
      for (int i = 0; i < t->class_count; ++i) {
        if (b->active != nullptr && b->active[r * t->class_count + i] == 0) continue;
        const DesignVariable& v = d->class_vars[i];
        if (v.info == nullptr) continue;
        const char* at = reinterpret_cast<const char*>(row + t->offsets[i]);
        const bool character = is_character(v);
        double number = 0;
        if (!character) std::memcpy(&number, at, 8);
        const int64_t length = character ? v.info->length : 0;
        if (level_rules::missing_value_skipped(v, keep_missing) &&
            level_rules::raw_value_missing(v, number, at, length))
          continue;
        // The raw-value cache: each distinct raw value is formatted once.
        std::string raw = level_rules::raw_key(v, number, at, length);
        auto cached = trees->raw[i].find(raw);
        if (cached == trees->raw[i].end()) {
          FormatterSlot* f = slot->formatter;
          f->number = number;
          f->text = at;
          f->text_length = static_cast<int32_t>(length);
          // A value that cannot be formatted fails the worker (the pass then
          // runs on the reading thread); a blank text would be a wrong level.
          if (format_cached_value(f, i) != 0) return LEVELIZE_WORKER_FORMAT_FAILED;
          cached =
              trees->raw[i].emplace(std::move(raw), fitted_text(f->output, f->output_length, v.formatted_width)).first;
        }
        // The level of the formatted text.
        auto [it, inserted] = trees->formatted[i].try_emplace(cached->second);
        WorkerLevel& level = it->second;
        if (inserted) {
          level.frequency = weight;
          level.first = obs;
          if (character) level.text.assign(at, static_cast<size_t>(length));
          else level.number = number;
        } else {
          if (character) level_rules::keep_smaller(level.text.data(), at, length);
          else level_rules::keep_smaller(&level.number, number);
          level.frequency += weight;
          if (obs < level.first) level.first = obs;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return LEVELIZE_WORKER_NO_MEMORY;
  }
  return 0;
}

namespace {

// A worker thread: waits for its buffer, processes it, until stopped or failed.
int worker_loop(WorkerSlot* s, int (*process)(WorkerSlot*), bool clear_error_code) {
  KernelThread* self = kernel_current_thread();
  if (self != nullptr) {
    self->error_hook = worker_error_hook;
    self->error_context = s;
  }
  for (;;) {
    // The stop event is looked at before every wait: a stop set while a
    // buffer was processed is followed by this worker's own reset of the
    // work event, so waiting on the work event alone would never end.
    if (event_is_set(s->stop)) break;
    KernelEvent* events[1] = {s->work};
    if (thread_wait_events(self, 1, events, nullptr, 0, -1) != 0) {
      s->failure = WORKER_FAIL_WAIT;
      s->error->ops->set(s->error);
      break;
    }
    if (event_is_set(s->stop)) break;
    if (clear_error_code) s->error_code = 0;
    if (const int rc = process(s); rc != 0) {
      s->failure = rc == LEVELIZE_WORKER_NO_MEMORY ? WORKER_FAIL_NO_MEMORY : WORKER_FAIL_FORMAT;
      s->error->ops->set(s->error);
      break;
    }
    if (s->error_code != 0) {
      query_kernel_item();
      s->failure = WORKER_FAIL_WAIT;
      s->error->ops->set(s->error);
      break;
    }
    s->buffer->rows = 0;
    s->work->ops->reset(s->work);
  }
  if (self != nullptr) {
    self->error_hook = nullptr;
    self->error_context = nullptr;
  }
  return 0;
}

}  // namespace

int levelize_worker_main(void* argument) {
  return worker_loop(static_cast<WorkerSlot*>(argument), levelize_worker_buffer, true);
}

// The combination worker keeps the error code of a host error until the
// teardown reads it.
int levelize_worker(void* argument) {
  return worker_loop(static_cast<WorkerSlot*>(argument), levelize_process_buffer, false);
}

int levelize_threads_setup(LevelContext* c, LevelizeEngine* e) {
  ModelDesign* d = c->design;
  auto give_up = [&](LevelizeThreads* t) {
    if (t != nullptr) {
      levelize_threads_teardown(t, d, 1);
      t->workers = 0;
      t->status = 1;
    }
    c->threaded = 0;
    e->threads = nullptr;
    return 0;
  };
  if (!c->threaded || d->class_count == 0 || !kernel_present()) return give_up(c->threads);
  for (int i = 0; i < d->class_count; ++i)
    if (d->class_vars[i].info == nullptr || d->class_vars[i].info->number <= 0) return give_up(c->threads);
  if (c->threads == nullptr) {
    c->threads = design_host::alloc_zero<LevelizeThreads>(design_host::general_pool(), 1);
    if (c->threads == nullptr) return give_up(nullptr);
  }
  LevelizeThreads* t = c->threads;
  levelize_threads_teardown(t, d, 1);  // whatever an earlier group left
  std::memset(t, 0, sizeof *t);
  e->threads = t;
  uint8_t on = 0;
  int32_t cpus = 0;
  get_thread_options(&on, &cpus);
  if (!on || cpus <= 0) return give_up(t);
  t->workers = 2 * cpus;
  t->class_count = d->class_count;
  // The combination pass (full rank only) can run threaded when some effect
  // has CLASS members: it needs the raw values' formatted texts.
  for (int k = 0; k < d->effect_count && !(d->flags & DESIGN_REDUCED_RANK); ++k)
    if (d->effects[k].class_count > 0) t->need_value_maps = 1;
  t->pool = kernel_create_pool("Levelize pool");
  if (t->pool == nullptr) return give_up(t);
  // Row layout: observation number, frequency, then the raw values.
  t->freq_offset = d->freq_var != nullptr ? 8 : 0;
  t->offsets = static_cast<int32_t*>(take(t->pool, sizeof(int32_t) * d->class_count));
  t->widths = static_cast<int32_t*>(take(t->pool, sizeof(int32_t) * d->class_count));
  if (t->offsets == nullptr || t->widths == nullptr) return give_up(t);
  int offset = 8 + t->freq_offset;
  for (int i = 0; i < d->class_count; ++i) {
    const DesignVariable& v = d->class_vars[i];
    t->offsets[i] = offset;
    t->widths[i] = is_character(v) ? v.info->length : 8;
    if (is_character(v) && v.info->length > t->longest_char) t->longest_char = v.info->length;
    offset += round8(t->widths[i]);
  }
  t->row_stride = offset;
  int64_t n = 0;
  host_ds_query(static_cast<LevelContext*>(e->source)->input->data_set, HOST_DS_ITEM_OBS_COUNT, &n);
  const int64_t all_rows = static_cast<int64_t>(t->workers) * t->row_stride +
                           (e->filter != nullptr ? static_cast<int64_t>(t->workers) * d->class_count : 0);
  t->rows_per_buffer = levelize_rows_per_buffer(host_memory_figure(), all_rows, n, t->workers);
  // Formatters.
  std::vector<int32_t> numbers(d->class_count);
  for (int i = 0; i < d->class_count; ++i) numbers[i] = d->class_vars[i].info->number;
  int error = 0;
  t->formats =
      format_pool_create(c->input->data_set, numbers.data(), d->class_count, t->workers, &error, d->class_width_rule);
  if (t->formats == nullptr) return give_up(t);
  // Buffers, slots, events and threads.
  t->buffers = static_cast<ObservationBuffer*>(take(t->pool, sizeof(ObservationBuffer) * t->workers));
  t->slots = static_cast<WorkerSlot*>(take(t->pool, sizeof(WorkerSlot) * t->workers));
  if (t->buffers == nullptr || t->slots == nullptr) return give_up(t);
  for (int w = 0; w < t->workers; ++w) {
    ObservationBuffer& b = t->buffers[w];
    b.capacity = t->rows_per_buffer;
    b.worker = w;
    b.stride = t->row_stride;
    b.design = d;
    b.engine = e;
    b.data = static_cast<uint8_t*>(take(t->pool, static_cast<size_t>(b.stride) * b.capacity));
    if (e->filter != nullptr)
      b.active = static_cast<uint8_t*>(take(t->pool, static_cast<size_t>(d->class_count) * b.capacity));
    if (b.data == nullptr || (e->filter != nullptr && b.active == nullptr)) return give_up(t);
    WorkerSlot* s = new (&t->slots[w]) WorkerSlot{};
    s->buffer = &b;
    s->formatter = &t->formats->slots[w];
    s->index = w;
    s->owner = t;
    s->trees = new (std::nothrow) WorkerTrees;
    if (s->trees == nullptr) return give_up(t);
    s->trees->raw.resize(d->class_count);
    s->trees->formatted.resize(d->class_count);
    s->work = new_event();
    s->error = new_event();
    s->finished = new_event();
    s->stop = new_event();
    if (!s->work || !s->error || !s->finished || !s->stop) return give_up(t);
    ThreadRequest request{levelize_worker_main, s, s->finished, 0x80000000u};
    s->thread = kernel_create_thread(&request);
    if (s->thread == nullptr) return give_up(t);
    t->started = 1;
  }
  t->ready = 1;
  return 1;
}

void levelize_threads_teardown(LevelizeThreads* t, ModelDesign* d, int full) {
  if (t == nullptr) return;
  stop_workers(t, d);
  for (int w = 0; t->slots != nullptr && w < t->workers; ++w) {
    delete t->slots[w].trees;
    t->slots[w].trees = nullptr;
  }
  format_pool_destroy(&t->formats);
  const bool keep = !full && t->need_value_maps && t->maps != nullptr;
  t->value_maps_kept = keep ? 1 : 0;
  if (keep) return;  // the record's pool and `ready` stay for the combination threads
  delete t->maps;
  t->maps = nullptr;
  if (t->pool != nullptr) t->pool->ops->destroy(t->pool);
  t->pool = nullptr;
  t->slots = nullptr;
  t->buffers = nullptr;
  t->offsets = nullptr;
  t->widths = nullptr;
  t->ready = 0;
  t->combination_ready = 0;
}

void levelize_value_maps_build(LevelContext* c) {
  LevelizeThreads* t = c->threads;
  if (t == nullptr || !t->value_maps_kept || t->maps == nullptr) return;
  ModelDesign* d = c->design;
  ValueMaps& m = *t->maps;
  m.levels.assign(static_cast<size_t>(d->class_count), {});
  m.key_index.assign(static_cast<size_t>(d->class_count), {});
  for (int i = 0; i < d->class_count && i < static_cast<int>(m.formatted.size()); ++i) {
    const DesignVariable& v = d->class_vars[i];
    std::vector<char> text(static_cast<size_t>(std::max(v.formatted_width, 1)));
    const SortedLevelTable table{v.level_count, v.sorted_texts, v.sorted_numbers, v.formatted_width,
                                 v.justification_kept};
    for (const auto& [raw, formatted] : m.formatted[i]) {
      // The key index: a level text found once, by the lookup of every later pass.
      auto [it, fresh] = m.key_index[i].try_emplace(formatted, -1);
      if (fresh) {
        std::fill(text.begin(), text.end(), ' ');
        std::memcpy(text.data(), formatted.data(), std::min(formatted.size(), text.size()));
        it->second = v.level_count > 0 ? find_level_number(c->input, &table, text.data()) : -1;
      }
      m.levels[i].emplace(raw, it->second);
    }
  }
  m.built = true;
}
