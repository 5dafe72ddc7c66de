// Estimate operation: the NPMLE of every stratum x group sample of the BY
// group, then per sample the standard errors that were asked for.
#include <cstring>

#include "estimation/bootstrap_errors.h"
#include "estimation/hazard_selection.h"
#include "estimation/npmle_internal.h"
#include "public/hazard_options.h"

namespace {

void sample_note(NpmleWorkArea* w, const LevelRecord* levels, int32_t index) {
  HostMsgArg a[2];
  if (levels != nullptr && levels[index].label != nullptr) {
    a[0] = host_arg_int(levels[index].label_length);
    a[1] = host_arg_text(levels[index].label, levels[index].label_length);
  } else {
    a[0] = host_arg_int(0);
    a[1] = host_arg_text("", 0);
  }
  npmle_log_message(w, SEV_NOTE, MSG_NPMLE_SAMPLE_LABEL, a, 2);
}

}  // namespace

int npmle_estimate(NpmleInstance* instance, NpmleResults* results) {
  if (instance == nullptr || instance->work == nullptr) return -1;
  NpmleWorkArea* w = instance->work;
  if (results == nullptr) results = instance->results;
  const NpmleSettings* st = &instance->settings;
  w->settings = &instance->settings;
  if (w->strata <= 0 || w->groups <= 0 || w->cells == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_BAD_DATA);
    return -1;
  }
  // The sample records (any earlier ones go first).
  if (results->estimates != nullptr) {
    for (int32_t k = 0; k < results->samples; ++k) free_sample_estimate_blocks(w, &results->estimates[k]);
    npmle_free(w, results->estimates);
  }
  const int32_t samples = w->strata * w->groups;
  results->estimates =
      static_cast<SampleEstimate*>(npmle_alloc(w, sizeof(SampleEstimate) * static_cast<size_t>(samples)));
  if (results->estimates == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  }
  results->samples = samples;
  results->strata = w->strata;
  results->groups = w->groups;
  // Every sample.
  SampleEstimate* rec = results->estimates;
  for (int32_t s = 0; s < w->strata; ++s) {
    for (int32_t g = 0; g < w->groups; ++g) {
      rec->group = g;
      rec->stratum = s;
      RowTable* cell = w->cells[s][g];
      if (cell == nullptr || w->rowstore->row_count(cell) == 0) {
        ++rec;
        continue;
      }
      // a. Notes naming the sample.
      if (st->strata_vars > 0) sample_note(w, st->strata_levels, s);
      if (st->group_vars > 0) sample_note(w, st->group_levels, g);
      // b. Sample rows, intervals, ranges.
      SampleContext ctx{nullptr, nullptr};
      RowTable* intervals = nullptr;
      ctx.sample_rows = build_sample_rows(w, cell);
      RowTable* sample_rows = ctx.sample_rows;
      if (sample_rows == nullptr) return -1;  // reported by the builder
      intervals = build_turnbull_intervals(w, cell, sample_rows);
      if (intervals == nullptr || w->total_frequency == 0 || map_rows_to_intervals(w, cell, intervals, &ctx) != 0) {
        if (w->total_frequency == 0 && intervals != nullptr) {
          // No row with frequency 1 or more: nothing to estimate here.
          npmle_log_message(w, SEV_WARNING, MSG_NPMLE_SAMPLE_FAILED);
          release_sample_tables(w, &w->cells[s][g], &sample_rows, &intervals, &ctx);
          continue;
        }
        release_sample_tables(w, &w->cells[s][g], &sample_rows, &intervals, &ctx);
        return -1;
      }
      // c. The estimator.
      int rc = estimate_npmle(w, &ctx, intervals, rec);
      if (rc != 0) {
        npmle_log_message(w, SEV_WARNING, MSG_NPMLE_SAMPLE_FAILED);
        release_sample_tables(w, &w->cells[s][g], &sample_rows, &intervals, &ctx);
        continue;  // the record is reused by the next sample
      }
      // d. Standard errors and the bandwidth.
      if (st->imputation_on) {
        if (!rec->converged) npmle_log_message(w, SEV_NOTE, MSG_NPMLE_NO_IMPUTATION);
        else impute_standard_errors(w, &ctx, rec);
      }
      if (st->bootstrap_on) {
        if (!rec->converged) {
          npmle_log_message(w, SEV_NOTE, MSG_NPMLE_NO_BOOTSTRAP);
        } else {
          rec->boot_requested = st->bootstrap_resamples;
          bootstrap_standard_errors(w, &ctx, w->cells[s][g], intervals, rec);
        }
      }
      if (st->bandwidth_mode != BANDWIDTH_GIVEN && st->hazard != nullptr) {
        if (!rec->converged) npmle_log_message(w, SEV_NOTE, MSG_NPMLE_NO_HAZARD);
        else kernel_smoothed_hazard(w, &ctx, w->cells[s][g], intervals, rec);
      }
      // e. The sample's tables go back.
      release_sample_tables(w, &w->cells[s][g], &sample_rows, &intervals, &ctx);
      ++rec;
    }
  }
  return 0;
}
