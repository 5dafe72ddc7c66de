// The reading thread's side of a threaded levelization pass: rows into the
// workers' buffers, hand-over and polling through the workers' events, and
// the merge of the workers' levels into the engine's level trees.
#include <cstring>
#include <thread>

#include "design/access/design_host.h"
#include "design/levelize/level_tree.h"
#include "design/levelize/levelize_design.h"
#include "design/levelize/levelize_engine.h"
#include "design/levelize/levelize_threads.h"
#include "design/levelize/worker_trees.h"
#include "hostif/extension_kernel.h"
#include "support/host_access.h"
#include "support/text/padded_text.h"

namespace {

bool event_is_set(KernelEvent* e) { return e != nullptr && e->ops->wait(e, 0) == 0; }

bool is_character(const DesignVariable& v) { return v.info != nullptr && v.info->type == HOST_VAR_CHARACTER; }

// The first worker whose error event is set, or -1.
int failed_worker(const LevelizeThreads* t) {
  for (int w = 0; w < t->workers; ++w)
    if (event_is_set(t->slots[w].error)) return w;
  return -1;
}

// Waits for a free buffer; -1 when a worker failed on the way.
int take_free_buffer(LevelizeThreads* t) {
  for (;;) {
    for (int w = 0; w < t->workers; ++w) {
      if (event_is_set(t->slots[w].error)) return -1;
      if (!event_is_set(t->slots[w].work)) {
        t->buffers[w].rows = 0;
        return w;
      }
    }
    std::this_thread::yield();
  }
}

void hand_over(LevelizeThreads* t, int w) {
  ++t->buffers[w].handovers;
  t->slots[w].work->ops->set(t->slots[w].work);
}

// One worker level into the engine's tree of variable i.
void merge_level(LevelizeEngine* e, ModelDesign* d, int i, const std::string& key, const WorkerLevel& level) {
  DesignVariable& v = d->class_vars[i];
  auto* node = static_cast<LevelNode*>(host_pool_alloc(e->pool, e->node_size, 0x3006));
  std::memset(level_node_key(node), ' ', static_cast<size_t>(v.formatted_width));
  std::memcpy(level_node_key(node), key.data(), std::min<size_t>(key.size(), v.formatted_width));
  LevelNode* found = level_tree_insert(e->trees[i], node, v.formatted_width);
  if (found == nullptr) {
    if (is_character(v)) {
      node->raw.text = static_cast<char*>(host_pool_alloc(e->pool, level.text.size() + 1, 0x3006));
      std::memcpy(node->raw.text, level.text.data(), level.text.size());
      node->raw_length = static_cast<int32_t>(level.text.size());
    } else {
      node->raw.number = level.number;
    }
    node->frequency = level.frequency;
    node->first_appearance = level.first;
    ++e->level_counts[i];
    return;
  }
  host_pool_free(e->pool, node);
  found->frequency += level.frequency;
  if (level.first < found->first_appearance) found->first_appearance = level.first;
  // The smallest raw value, as the single-threaded pass keeps it, so that
  // the result does not depend on which worker met a value first.
  if (is_character(v)) {
    if (std::memcmp(level.text.data(), found->raw.text, level.text.size()) < 0)
      std::memcpy(found->raw.text, level.text.data(), level.text.size());
  } else if (is_missing_value(level.number) ||
             (!is_missing_value(found->raw.number) && level.number < found->raw.number)) {
    found->raw.number = level.number;
  }
}

}  // namespace

int levelize_run_threaded(LevelizeEngine* e, ModelDesign* d) {
  LevelizeThreads* t = e->threads;
  t->observations = 0;
  t->running = 1;
  for (int w = 0; w < t->workers; ++w) t->buffers[w].rows = 0;
  t->current = 0;
  e->pass_mode = 0;
  const bool keep_missing = (d->flags2 & DESIGN2_KEEP_MISSING) != 0;
  if (e->rewind(e, d) == 0) {
    levelize_threads_teardown(t, d, 1);
    return 0;
  }
  bool failed = false;
  auto value_missing = [&](int i) {
    const DesignVariable& v = d->class_vars[i];
    if (!is_character(v)) return is_missing_value(e->numeric_raw[e->kind_index[i]]) != 0;
    const RawTextSlot& s = e->char_raw[e->kind_index[i]];
    return trimmed_length(s.buffer, static_cast<int>(s.length)) == 0;
  };
  while (!failed && e->read(e) != 0) {
    if (e->fetch != nullptr) e->fetch(e, d);
    const int64_t obs = ++t->observations;
    if (e->filter != nullptr && e->filter(e) == 0) continue;
    bool unusable = false;
    for (int i = 0; i < d->class_count && !unusable; ++i) {
      const DesignVariable& v = d->class_vars[i];
      if (v.info != nullptr && !v.missing_level && !v.multimember && value_missing(i)) unusable = true;
    }
    for (int k = 0; k < d->continuous_count && !unusable; ++k)
      if (is_missing_value(e->continuous_values[k])) unusable = true;
    if (unusable && !keep_missing) continue;
    // The row: observation number, frequency, raw values, active bytes.
    ObservationBuffer& b = t->buffers[t->current];
    uint8_t* row = b.data + b.rows * b.stride;
    std::memcpy(row, &obs, 8);
    if (t->freq_offset != 0) std::memcpy(row + 8, &d->frequency_value, 8);
    for (int i = 0; i < d->class_count; ++i) {
      if (is_character(d->class_vars[i])) {
        const RawTextSlot& s = e->char_raw[e->kind_index[i]];
        std::memset(row + t->offsets[i], ' ', static_cast<size_t>(t->widths[i]));
        std::memcpy(row + t->offsets[i], s.buffer, static_cast<size_t>(std::min<int64_t>(s.length, t->widths[i])));
      } else {
        std::memcpy(row + t->offsets[i], &e->numeric_raw[e->kind_index[i]], 8);
      }
      if (b.active != nullptr) b.active[b.rows * d->class_count + i] = e->active[i] != 0 ? 1 : 0;
    }
    ++b.rows;
    for (int k = 0; k < d->continuous_count; ++k) {
      const double x = e->continuous_values[k];
      if (is_missing_value(x)) continue;
      if (is_missing_value(e->minima[k]) || !(e->minima[k] < x)) e->minima[k] = x;
      if (is_missing_value(e->maxima[k]) || !(e->maxima[k] > x)) e->maxima[k] = x;
    }
    if (b.rows == b.capacity) {
      hand_over(t, t->current);
      const int w = take_free_buffer(t);
      if (w < 0) failed = true;
      else t->current = w;
    }
  }
  if (!failed && t->buffers[t->current].rows > 0) hand_over(t, t->current);
  // Every buffer processed, or a failure.
  while (!failed) {
    bool busy = false;
    for (int w = 0; w < t->workers && !failed; ++w) {
      if (event_is_set(t->slots[w].error)) failed = true;
      else if (event_is_set(t->slots[w].work)) busy = true;
    }
    if (!busy) break;
    std::this_thread::yield();
  }
  if (failed) {
    const int w = failed_worker(t);
    t->status = (w >= 0 && t->slots[w].failure.load() == WORKER_FAIL_NO_MEMORY) ? 56 : 55;
    levelize_threads_teardown(t, d, 1);
    t->workers = 0;
    return 1;
  }
  // Merge, worker by worker.
  for (int i = 0; i < d->class_count; ++i) {
    e->level_counts[i] = 0;
    for (int w = 0; w < t->workers; ++w)
      for (const auto& [key, level] : t->slots[w].trees->formatted[i]) merge_level(e, d, i, key, level);
  }
  levelize_threads_teardown(t, d, 1);
  return 0;
}
