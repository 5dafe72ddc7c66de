// The reading thread's side of a threaded levelization pass: rows into the
// workers' buffers, hand-over and polling through the workers' events, and
// the merge of the workers' levels into the engine's level trees.
#include <cstring>
#include <thread>

#include "design/records/design_host.h"
#include "design/levelize/level_rules.h"
#include "design/levelize/level_tree.h"
#include "design/levelize/levelize_design.h"
#include "design/levelize/levelize_engine.h"
#include "design/levelize/levelize_threads.h"
#include "design/levelize/thread_kit.h"
#include "design/levelize/worker_trees.h"
#include "hostif/extension_kernel.h"
#include "support/host/host_access.h"
#include "support/text/padded_text.h"

namespace {

using levelize_kit::event_is_set;
using levelize_kit::is_character;

// One worker level into the engine's tree of variable i.
void merge_level(LevelizeEngine* e, ModelDesign* d, int i, const std::string& key, const WorkerLevel& level) {
  // The node is built before the lookup because the tree insert takes a complete node. A null
  // result means the node itself went in; otherwise the result is the level already there, which
  // takes over the counts.
  DesignVariable& v = d->class_vars[i];
  auto* node = static_cast<LevelNode*>(host_pool_alloc(e->pool, e->node_size, HOST_BLOCK_ZEROED));
  // The tree compares the full formatted width, so a shorter key needs its tail blank.
  std::memset(level_node_key(node), ' ', static_cast<size_t>(v.formatted_width));
  std::memcpy(level_node_key(node), key.data(), std::min<size_t>(key.size(), v.formatted_width));
  LevelNode* found = level_tree_insert(e->trees[i], node, v.formatted_width);
  if (found == nullptr) {
    if (is_character(v)) {
      node->raw.text = static_cast<char*>(host_pool_alloc(e->pool, level.text.size() + 1, HOST_BLOCK_ZEROED));
      std::memcpy(node->raw.text, level.text.data(), level.text.size());
      node->raw_length = static_cast<int32_t>(level.text.size());
    } else {
      node->raw.number = level.number;
    }
    node->frequency = level.frequency;
    // This is an observation number, not a running level count, so values can have gaps but still
    // sort by first appearance.
    node->first_appearance = level.first;
    ++e->level_counts[i];
    return;
  }
  // The level exists from an earlier worker. Frequency 3 first seen at row 12, merged with
  // frequency 2 first seen at row 5, gives 5 and 5.
  host_pool_free(e->pool, node);
  found->frequency += level.frequency;
  if (level.first < found->first_appearance) found->first_appearance = level.first;
  // The smallest raw value, as the single-threaded pass keeps it, so that
  // the result does not depend on which worker met a value first.
  if (is_character(v))
    level_rules::keep_smaller(found->raw.text, level.text.data(), static_cast<int64_t>(level.text.size()));
  else level_rules::keep_smaller(&found->raw.number, level.number);
}

// Every worker's raw-value cache folded into the value maps.
void keep_value_maps(LevelizeThreads* t, int class_count) {
  // The entries are copied, since the teardown deletes the workers' trees. A raw value met by
  // several workers keeps the first text stored.
  t->maps = new ValueMaps;
  t->maps->formatted.resize(static_cast<size_t>(class_count));
  for (int w = 0; w < t->workers; ++w)
    for (int i = 0; i < class_count; ++i)
      for (const auto& [raw, text] : t->slots[w].trees->raw[i]) t->maps->formatted[i].emplace(raw, text);
}

}  // namespace

int levelize_failure_status(const LevelizeThreads* t) {
  for (int w = 0; w < t->workers; ++w)
    if (event_is_set(t->slots[w].error)) return t->slots[w].failure.load() == WORKER_FAIL_NO_MEMORY ? 56 : 55;
  return 55;
}

// A set work event means the worker still owns its buffer. The error check comes first because a
// failed worker leaves its work event set, and waiting on that alone would not end.
int levelize_take_free_buffer(LevelizeThreads* t) {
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

void levelize_hand_over(LevelizeThreads* t, int w) {
  // Setting the event gives the buffer away, so all rows must be written before it.
  ++t->buffers[w].handovers;
  t->slots[w].work->ops->set(t->slots[w].work);
}

bool levelize_pass_next_buffer(LevelizeThreads* t) {
  levelize_hand_over(t, t->current);
  const int w = levelize_take_free_buffer(t);
  if (w < 0) return false;
  t->current = w;
  return true;
}

bool levelize_pass_drain(LevelizeThreads* t) {
  // The current buffer is empty when the last row exactly filled the one before it.
  if (t->buffers[t->current].rows > 0) levelize_hand_over(t, t->current);
  return levelize_wait_idle(t);
}

bool levelize_wait_idle(LevelizeThreads* t) {
  for (;;) {
    bool busy = false;
    for (int w = 0; w < t->workers; ++w) {
      if (event_is_set(t->slots[w].error)) return false;
      if (event_is_set(t->slots[w].work)) busy = true;
    }
    if (!busy) return true;
    std::this_thread::yield();
  }
}

int levelize_run_threaded(LevelizeEngine* e, ModelDesign* d) {
  LevelizeThreads* t = e->threads;
  t->observations = 0;
  t->running = 1;
  for (int w = 0; w < t->workers; ++w) t->buffers[w].rows = 0;
  t->current = 0;
  e->pass_mode = 0;
  if (e->rewind(e, d) == 0) {
    levelize_threads_teardown(t, d, 1);
    return 0;
  }
  bool failed = false;
  while (!failed && e->read(e) != 0) {
    if (e->fetch != nullptr) e->fetch(e, d);
    // Counted before the filter, so dropped observations use up numbers too: if the first is
    // dropped, the next carries 2.
    const int64_t obs = ++t->observations;
    if (e->filter != nullptr && e->filter(e) == 0) continue;
    if (!level_rules::observation_counts(e, d)) continue;
    // The row: observation number, frequency, raw values, active bytes.
    ObservationBuffer& b = t->buffers[t->current];
    // Raw values start at byte 16 with a frequency column, at byte 8 without.
    uint8_t* row = b.data + b.rows * b.stride;
    std::memcpy(row, &obs, 8);
    if (t->freq_offset != 0) std::memcpy(row + 8, &d->frequency_value, 8);
    for (int i = 0; i < d->class_count; ++i) {
      if (is_character(d->class_vars[i])) {
        const RawTextSlot& s = e->char_raw[e->kind_index[i]];
        // The worker reads the whole column width, so bytes left from an earlier use of the buffer
        // would become part of a short value.
        std::memset(row + t->offsets[i], ' ', static_cast<size_t>(t->widths[i]));
        std::memcpy(row + t->offsets[i], s.buffer, static_cast<size_t>(std::min<int64_t>(s.length, t->widths[i])));
      } else {
        std::memcpy(row + t->offsets[i], &e->numeric_raw[e->kind_index[i]], 8);
      }
      // The flags belong to the current observation, so each row keeps its own copy.
      if (b.active != nullptr) b.active[b.rows * d->class_count + i] = e->active[i] != 0 ? 1 : 0;
    }
    ++b.rows;
    // Rows carry no continuous values, so the ranges are kept here, while the fetch targets still
    // hold this observation.
    level_rules::widen_ranges(e, d);
    if (b.rows == b.capacity) failed = !levelize_pass_next_buffer(t);
  }
  if (!failed) failed = !levelize_pass_drain(t);
  if (failed) {
    // Read before the teardown, which resets and releases the error events.
    t->status = levelize_failure_status(t);
    levelize_threads_teardown(t, d, 1);
    // Cleared only after the teardown, which uses the count to join the workers.
    t->workers = 0;
    return 1;
  }
  // Merge, worker by worker.
  if (t->need_value_maps) keep_value_maps(t, d->class_count);
  // The drain left every worker idle, so their trees can be read without locking.
  for (int i = 0; i < d->class_count; ++i) {
    e->level_counts[i] = 0;
    for (int w = 0; w < t->workers; ++w)
      for (const auto& [key, level] : t->slots[w].trees->formatted[i]) merge_level(e, d, i, key, level);
  }
  // A partial teardown, so value maps kept for the combination pass survive.
  levelize_threads_teardown(t, d, 0);
  return 0;
}
