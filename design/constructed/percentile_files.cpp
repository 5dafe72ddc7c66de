// Percentile files of spline knots: one pass writes the values of every
// variable that needs percentile knots to a utility file, which the host's
// sort service then orders into a second file that knot placement reads.
#include "design/constructed/percentile_files.h"

#include <algorithm>
#include <cmath>

#include "design/access/level_context.h"
#include "design/constructed/constructed_options.h"
#include "design/records/effect_spec.h"
#include "support/host/host_access_glue.h"
#include "support/glue/sort_request.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"
#include "support/host/host_access_output.h"

namespace {

// Gives each continuous variable whose spline places knots by method 5 a slot with two utility
// files, one for raw and one for sorted records. collect_percentile_values makes one pass over the
// observations, writes a fixed-length record per usable observation and slot, then sorts each file
// on the value. Afterwards percentile_source wraps a sorted file as a reader for knot placement,
// so the files must stay open until release_percentile_files. A failed open, write, reset or sort
// goes through fail, which closes the files and ends the step.
void close_all(PercentileFiles* p) {
  for (int s = 0; s < p->slot_count; ++s) {
    // Handles can still be null here when opening stopped partway through the slots.
    if (p->input[s]) host_ufile_close(p->input[s], 1);
    if (p->sorted[s]) host_ufile_close(p->sorted[s], 1);
    // Cleared so that a second call does not close the same handle twice.
    p->input[s] = p->sorted[s] = nullptr;
  }
}

void fail(PercentileFiles* p, int status) {
  close_all(p);
  // With no slots left, a later release_percentile_files has nothing to loop over.
  p->slot_count = 0;
  host_report_status(0, status);
  host_step_exit(STEP_RC_UTILITY_FAILED, 0);
}

// Finds a record by its byte offset: with frequencies, record 3 starts at byte 48. An index past
// the end returns 1, which knot placement takes as the end of the data.
int read_sorted(void* datum, int64_t index, double* record) {
  auto* source = static_cast<PercentileSource*>(datum);
  const int64_t size = source->with_frequencies ? 16 : 8;
  if (index < 0 || index >= source->records) return 1;
  if (host_ufile_seek(source->file, index * size) != 0) return 1;
  return host_ufile_read(source->file, record, static_cast<size_t>(size)) != 0 ? 1 : 0;
}

}  // namespace

// The returned source points at holder, so holder must live as long as the source is used.
SortedValueSource percentile_source(PercentileFiles* p, int continuous, PercentileSource* holder) {
  SortedValueSource s{};
  const int slot = (p != nullptr && p->slot_of != nullptr) ? p->slot_of[continuous] : -1;
  if (slot < 0) return s;
  holder->file = p->sorted[slot];
  holder->records = p->records;
  holder->with_frequencies = p->with_frequencies;
  s.datum = holder;
  s.read = read_sorted;
  s.with_frequencies = p->with_frequencies;
  return s;
}

void collect_percentile_values(LevelContext* c, PercentileFiles* p) {
  ModelDesign* d = c->design;
  *p = PercentileFiles{};
  if (d->continuous_count == 0) return;

  // During the scan 0 only marks a variable as needed; real slot numbers come afterwards, so a
  // variable shared by two splines gets one slot.
  p->slots.assign(static_cast<size_t>(d->continuous_count), -1);
  p->slot_of = p->slots.data();
  for (int k = 0; k < d->constructed_count; ++k) {
    const ConstructedEffect& ce = d->constructed[k];
    if (ce.type != 3 || ce.not_first_column || ce.spline == nullptr || ce.spline->knot_method != 5) continue;
    for (int m = 0; m < ce.continuous_count; ++m) p->slots[static_cast<size_t>(ce.continuous[m])] = 0;
  }
  // Slots follow variable order: if variables 1 and 3 of four are marked, slots becomes -1, 0, -1,
  // 1 and variable becomes 1, 3.
  for (int v = 0; v < d->continuous_count; ++v)
    if (p->slots[static_cast<size_t>(v)] == 0) {
      p->slots[static_cast<size_t>(v)] = p->slot_count++;
      p->variable.push_back(v);
    } else {
      p->slots[static_cast<size_t>(v)] = -1;
    }
  if (p->slot_count == 0) return;
  p->input.assign(static_cast<size_t>(p->slot_count), nullptr);
  p->sorted.assign(static_cast<size_t>(p->slot_count), nullptr);
  for (int s = 0; s < p->slot_count; ++s) {
    int status = host_ufile_open(&p->input[s], 0);
    if (status >= 0) status = host_ufile_open(&p->sorted[s], 0);
    if (status < 0) return fail(p, status);
  }
  p->with_frequencies = d->freq_var != nullptr || c->freq_var != nullptr;
  std::vector<double> extra(static_cast<size_t>(std::max(c->extra_count, 1)));
  reinterpret_cast<ContextEntryFn>(c->pass_start_entry)(c);
  while (reinterpret_cast<ContextEntryFn>(c->next_obs_entry)(c)) {
    double weight = 1, frequency = 1;
    if (lookup_observation_levels(c, extra.data(), &weight, &frequency) != 0) continue;
    if (c->weight_vars != nullptr && (std::isnan(weight) || weight <= 0)) continue;
    double f = 1;
    if (p->with_frequencies) {
      if (std::isnan(frequency) || std::floor(frequency) <= 0) continue;
      // Frequencies count in whole units: 2.9 counts as 2, while 0.7 was skipped above.
      f = std::floor(frequency);
    }
    p->observations += 1;
    p->frequency_sum += f;
    for (int s = 0; s < p->slot_count; ++s) {
      double record[2] = {c->continuous_values[p->variable[static_cast<size_t>(s)]], f};
      int status = host_ufile_write(p->input[s], record, p->with_frequencies ? 16 : 8);
      if (status < 0) return fail(p, status);
    }
  }
  // Each slot received one record per counted observation, so one count serves all files.
  p->records = static_cast<int64_t>(p->observations);
  const SortKey key{0, 8, SORT_KEY_DOUBLE, SORT_ASCENDING};
  const int length = p->with_frequencies ? 16 : 8;
  // At least one record of room even for empty data, and at most 10000; 250 records of 16 bytes
  // take 4000 bytes.
  const int64_t buffered = std::max<int64_t>(1, std::min<int64_t>(p->records, 10000));
  std::vector<char> buffer(static_cast<size_t>(buffered * length));
  for (int s = 0; s < p->slot_count; ++s) {
    int status = host_ufile_reset(p->input[s], 0);
    if (status >= 0) status = host_ufile_reset(p->sorted[s], 0);
    if (status < 0) return fail(p, status);
    SortRequest r{};
    r.start = host_sort_slot5();
    r.second = host_sort_slot6();
    r.input = p->input[s];
    r.output = p->sorted[s];
    r.record_length = length;
    r.key_count = 1;
    r.keys = &key;
    r.record_count = p->records;
    r.buffer = buffer.data();
    r.buffer_records = buffered;
    status = run_sort_request(&r);
    if (status < 0) return fail(p, status);
  }
}

void release_percentile_files(PercentileFiles* p) { close_all(p); }
