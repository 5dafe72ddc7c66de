// The test operation of an instance: tests whether the survival functions of
// the compared columns (the groups, or the strata when there are no groups)
// are equal. Per stratum of the test loop: the NPMLE of the pooled sample,
// the weighted score vector with its imputation covariance and, on request,
// a score per unit; then the stratified combination of all strata.
#include <cstring>

#include "estimation/homogeneity/homogeneity.h"
#include "estimation/homogeneity/homogeneity_op.h"

namespace {

int test_failed(NpmleWorkArea* w) {
  npmle_log_message(w, SEV_NOTE, MSG_NPMLE_TEST_FAILED);
  return 1;
}

template <typename T>
T* alloc_array(NpmleWorkArea* w, int32_t count) {
  return static_cast<T*>(npmle_alloc(w, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
}

// One stratum of the test loop: pooled NPMLE, scores, per-unit scores.
// 0, 1 failed, -1 the pooled table has no rows (skipped).
int test_one_stratum(NpmleWorkArea* w, const NpmleSettings* st, RowTable** pooled, int32_t j, SampleEstimate* rec,
                     StratumTestPart* part, StratumScores* unit_scores) {
  VqRowStore* rs = w->rowstore;
  if (*pooled == nullptr || rs->row_count(*pooled) == 0) return -1;
  if (j >= 0 && st->strata_vars > 0) {
    HostMsgArg a[2];
    const LevelRecord* levels = st->strata_levels;
    if (levels != nullptr && levels[j].label != nullptr) {
      a[0] = host_arg_int(levels[j].label_length);
      a[1] = host_arg_text(levels[j].label, levels[j].label_length);
    } else {
      a[0] = host_arg_int(0);
      a[1] = host_arg_text("", 0);
    }
    npmle_log_message(w, SEV_NOTE, MSG_NPMLE_SAMPLE_LABEL, a, 2);
  }
  SampleContext ctx{nullptr, nullptr};
  ctx.sample_rows = build_sample_rows(w, *pooled);
  RowTable* sample_rows = ctx.sample_rows;
  RowTable* intervals = nullptr;
  if (sample_rows == nullptr) {
    release_sample_tables(w, pooled, &sample_rows, &intervals, &ctx);
    return 1;
  }
  intervals = build_turnbull_intervals(w, *pooled, sample_rows);
  if (intervals == nullptr || w->total_frequency == 0 || map_rows_to_intervals(w, *pooled, intervals, &ctx) != 0) {
    if (w->total_frequency == 0) npmle_log_message(w, SEV_ERROR, MSG_NPMLE_BAD_DATA);
    release_sample_tables(w, pooled, &sample_rows, &intervals, &ctx);
    return 1;
  }
  int rc = estimate_npmle(w, &ctx, intervals, rec);
  if (rc == 0 && !rec->converged) rc = 1;
  if (rc == 0) rc = compute_test_scores(w, &ctx, rec, part, st);
  if (rc == 0 && st->scores_wanted) compute_observation_scores(w, &ctx, rec, unit_scores);
  release_sample_tables(w, pooled, &sample_rows, &intervals, &ctx);
  return rc == 0 ? 0 : 1;
}

}  // namespace

void free_homogeneity_test(NpmleWorkArea* w, NpmleResults* r) {
  HomogeneityTest* t = r->test;
  if (t != nullptr) {
    // As many records as strata were allocated for the test.
    for (int32_t k = 0; k < r->strata; ++k) {
      if (t->stratum_estimates != nullptr) free_sample_estimate_blocks(w, &t->stratum_estimates[k]);
      if (t->parts != nullptr) npmle_free(w, t->parts[k].scores);
    }
    npmle_free(w, t->stratum_estimates);
    npmle_free(w, t->parts);
    npmle_free(w, t->covariance);
    npmle_free(w, t->pivot_flags);
    npmle_free(w, t);
    r->test = nullptr;
  }
  if (r->scores != nullptr) {
    for (int32_t k = 0; k < r->strata; ++k) {
      npmle_free(w, r->scores[k].scores);
      npmle_free(w, r->scores[k].level);
    }
    npmle_free(w, r->scores);
    r->scores = nullptr;
  }
}

int npmle_test(NpmleInstance* instance, NpmleResults* results) {
  if (instance == nullptr || instance->work == nullptr) return 1;
  NpmleWorkArea* w = instance->work;
  if (results == nullptr) results = instance->results;
  NpmleSettings* st = &instance->settings;
  w->settings = st;
  // Without strata, groups and a pooled table there is nothing to compare.
  if (w->strata <= 0 || w->groups <= 0 || w->pooled == nullptr || results == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_BAD_DATA);
    return test_failed(w);
  }
  if (st->design_kind == DESIGN_SINGLE) return 2;
  // The records (those of an earlier test on this load go first).
  free_homogeneity_test(w, results);
  const int32_t strata = w->strata;
  results->strata = strata;
  auto* t = alloc_array<HomogeneityTest>(w, 1);
  SampleEstimate* recs = alloc_array<SampleEstimate>(w, strata);
  StratumTestPart* parts = alloc_array<StratumTestPart>(w, strata);
  StratumScores* unit_scores = alloc_array<StratumScores>(w, strata);
  if (t == nullptr || recs == nullptr || parts == nullptr || unit_scores == nullptr) {
    npmle_free(w, t);
    npmle_free(w, recs);
    npmle_free(w, parts);
    npmle_free(w, unit_scores);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return test_failed(w);
  }
  t->stratum_estimates = recs;
  t->parts = parts;
  results->test = t;
  results->scores = unit_scores;
  // The test loop: the strata, or one pass over pooled table 0 for the
  // strata-only design.
  const bool strata_design = st->design_kind == DESIGN_STRATA;
  const int32_t first = strata_design ? -1 : st->test_first;
  const int32_t end = strata_design ? 0 : st->test_end;
  int32_t k = 0;
  for (int32_t j = first; j < end && k < strata; ++j, ++k) {
    const int32_t pooled_index = j < 0 ? 0 : j;
    if (pooled_index >= w->pooled_count) break;
    recs[k].stratum = j;
    recs[k].group = -1;
    parts[k].stratum = j;
    const int rc = test_one_stratum(w, st, &w->pooled[pooled_index], j, &recs[k], &parts[k], &unit_scores[k]);
    if (rc > 0) return test_failed(w);
  }
  // The stratified combination (its failure leaves the test without a
  // statistic; the operation still succeeds).
  t->design_kind = st->design_kind;
  if (strata_design) {
    t->n = strata;
    t->part_count = 1;
  } else {
    t->n = w->groups;
    t->part_count = strata;
  }
  combine_stratified_test(w, t, st);
  return 0;
}
