// kernel_smoothed_hazard: the bandwidth of a sample's kernel-smoothed hazard
// by cross-validated likelihood. The frequency units are split into K folds;
// the NPMLE is refitted without each fold; a bandwidth is scored by the
// log-likelihood of every unit under the smoothed survival of the refit that
// did not see it. Candidates: the listed bandwidths, or a grid over a range
// followed by Brent's minimisation.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "estimation/hazard_folds.h"
#include "estimation/hazard_selection.h"
#include "public/hazard_options.h"

namespace {

constexpr double kUnboundedTime = 1.3407807929942596e154;  // |end| beyond: unbounded
constexpr double kOpenEndShare = 0.1;                      // an open end lies 10% beyond the last finite time
constexpr double kUpperSlack = 1.110223024625157e-13;      // keeps the last right end inside the grid
constexpr int32_t kDefaultGridPoints = 101;
constexpr double kAutoLowerShare = 0.1;   // automatic range: span / 10 ..
constexpr double kAutoUpperShare = 0.25;  // .. span / 4
constexpr double kNoCriterion = -DBL_MAX;

// Everything the selection allocates, released on every path.
struct Selection {
  NpmleWorkArea* w;
  std::vector<SampleEstimate> folds;
  std::vector<FoldGrid> grids;
  RowTable* cv_rows = nullptr;
  explicit Selection(NpmleWorkArea* work) : w(work) {}
  ~Selection() {
    for (SampleEstimate& e : folds) {
      if (e.history != nullptr && w->report != nullptr) w->report->drop_table(w->factory, &e.history);
      free_sample_estimate_blocks(w, &e);
    }
    for (FoldGrid& g : grids) npmle_free(w, g.h);
    if (cv_rows != nullptr) w->rowstore->release_table(&cv_rows);
  }
};

int fail(NpmleWorkArea* w, uint32_t id) {
  npmle_log_message(w, SEV_ERROR, id);
  return 1;
}

// " in <stratum>, <group>" as the curve's labels name it ("" for the single
// curve of a BY group, or when there is no memory for it), for the warnings
// that name the curve.
std::string curve_phrase(const NpmleSettings* st, const SampleEstimate* est) {
  std::string out;
  auto add = [&out](const LevelRecord* levels, int32_t vars, int32_t index) {
    if (levels == nullptr || vars <= 0 || index < 0) return;
    const LevelRecord& r = levels[index];
    if (r.label_body == nullptr || r.label_body_length <= 0) return;
    out += out.empty() ? " in " : ", ";
    out.append(r.label_body, static_cast<size_t>(r.label_body_length));
  };
  try {
    add(st->strata_levels, st->strata_vars, est->stratum);
    add(st->group_levels, st->group_vars, est->group);
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

// The hazard of this one curve is not computed: a warning naming the curve
// and why (the rest of the BY group goes on); 1.
int not_computed(NpmleWorkArea* w, const SampleEstimate* est, uint32_t id, std::initializer_list<int64_t> numbers) {
  const std::string where = curve_phrase(w->settings, est);
  HostMsgArg args[8];
  int n = 0;
  args[n++] = host_arg_text(where.c_str(), static_cast<int32_t>(where.size()));
  for (int64_t v : numbers) args[n++] = host_arg_int(v);
  npmle_log_message(w, SEV_WARNING, id, args, n);
  return 1;
}

// Grid cell and offset of time t: cells below the grid are cell 0 at offset
// 0 (no hazard before the grid), times at the upper end stay in the last cell.
void locate(double t, double lower, double step, int32_t G, double* cell, double* offset) {
  if (!(t > lower)) {
    *cell = 0;
    *offset = 0;
    return;
  }
  double k = std::floor((t - lower) / step);
  if (k > G - 1) k = G - 1;
  *cell = k;
  *offset = (t - lower) - k * step;
}

// Share of the units that rows without a finite score under any candidate
// may hold and still be left out: isolated rows, not a bandwidth range that
// fits the data nowhere.
constexpr double kMaxUnscoredShare = 0.01;

// When every criterion is missing, gives the rows that had no finite score
// under any candidate weight 0 (they then score nothing for any bandwidth),
// provided they hold at most kMaxUnscoredShare of the units; true when some
// were left out.
bool leave_out_unscored_rows(NpmleWorkArea* w, RowTable* cv_rows, const double* criteria, int32_t candidates) {
  for (int32_t k = 0; k < candidates; ++k)
    if (!npmle_is_missing(criteria[k])) return false;
  VqRowStore* rs = w->rowstore;
  const int64_t n = rs->row_count(cv_rows);
  double all = 0, unscored = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double* row = rs->row_at(cv_rows, i);
    if (!(row[CV_WEIGHT] > 0.0)) continue;
    all += row[CV_WEIGHT];
    if (row[CV_SCORED] == 0) unscored += row[CV_WEIGHT];
  }
  if (unscored == 0 || unscored > kMaxUnscoredShare * all) return false;
  for (int64_t i = 0; i < n; ++i) {
    double* row = rs->row_at(cv_rows, i);
    if (row[CV_WEIGHT] > 0.0 && row[CV_SCORED] == 0) row[CV_WEIGHT] = 0;
  }
  return true;
}

// Units (row weights) of the cross-validation rows that had no finite score
// under any bandwidth scored so far.
double unscored_units(NpmleWorkArea* w, RowTable* cv_rows) {
  VqRowStore* rs = w->rowstore;
  const int64_t n = rs->row_count(cv_rows);
  double units = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double* row = rs->row_at(cv_rows, i);
    if (row[CV_WEIGHT] > 0.0 && row[CV_SCORED] == 0) units += row[CV_WEIGHT];
  }
  return units;
}

// No bandwidth selected: a warning naming the curve, how many of the
// bandwidths tried had no criterion and why, and how many units had no
// positive likelihood under any of them.
void no_selection(NpmleWorkArea* w, const SampleEstimate* est, const CvTally& t, double unscored, int64_t N) {
  const std::string where = curve_phrase(w->settings, est);
  HostMsgArg args[] = {host_arg_text(where.c_str(), static_cast<int32_t>(where.size())),
                       host_arg_int(t.missing),
                       host_arg_int(t.tried),
                       host_arg_int(t.without_hazard),
                       host_arg_int(t.without_score),
                       host_arg_int(static_cast<int64_t>(unscored)),
                       host_arg_int(N)};
  npmle_log_message(w, SEV_WARNING, MSG_NPMLE_NO_SELECTION, args, 7);
}

}  // namespace

int kernel_smoothed_hazard(NpmleWorkArea* w, SampleContext* ctx, RowTable* cell, RowTable*, SampleEstimate* est) {
  const NpmleSettings* st = w->settings;
  const HazardOptions* opt = st != nullptr ? st->hazard : nullptr;
  if (opt == nullptr || ctx == nullptr || ctx->sample_rows == nullptr || cell == nullptr || est->m <= 0)
    return fail(w, MSG_NPMLE_BAD_DATA);
  VqRowStore* rs = w->rowstore;
  est->selection_done = 0;
  // Folds: one per unit for leave-one-out, else the CV subsamples.
  const int64_t N = w->total_frequency;
  const int64_t K = st->leave_one_out ? N : st->cv_subsamples;
  if (N < K) return not_computed(w, est, MSG_NPMLE_HAZARD_FEW_UNITS, {N, K});
  if (K < 1) return fail(w, MSG_NPMLE_BAD_DATA);
  // Time range of the sample.
  const int32_t m = est->m;
  double lo = est->left_ends[0];
  if (lo <= -kUnboundedTime) lo = est->right_ends[0] - kOpenEndShare * std::fabs(est->right_ends[0]);
  double hi = est->right_ends[m - 1];
  if (hi >= kUnboundedTime) hi = est->left_ends[m - 1] + kOpenEndShare * std::fabs(est->left_ends[m - 1]);
  const double span = hi - lo;
  // Candidate bandwidths: those given, or a grid over a range given or drawn from the span.
  const int32_t mode = st->bandwidth_mode;
  double a = 0, b = 0;
  int32_t candidates = 0;
  if (mode == BANDWIDTH_LIST) {
    candidates = opt->bandwidths != nullptr ? std::max(opt->bandwidth_count, 0) : 0;
  } else {
    a = mode == BANDWIDTH_RANGE ? opt->range_lower : kAutoLowerShare * span;
    b = mode == BANDWIDTH_RANGE ? opt->range_upper : kAutoUpperShare * span;
    candidates = std::max(opt->cv_grid_points, 0);
  }
  const double cand_step = candidates > 1 ? (b - a) / (candidates - 1) : 0.0;
  // The evaluation grid.
  const double upper = hi + kUpperSlack;
  const double lower = std::max(lo - span / 2, 0.0);
  // A range that is empty, or that lies wholly below time 0, has no grid.
  if (!(upper >= lo) || !(upper > lower)) return not_computed(w, est, MSG_NPMLE_HAZARD_RANGE, {});
  const int32_t G = opt->grid_points < 1 ? kDefaultGridPoints : opt->grid_points;
  const double step = (upper - lower) / G;

  Selection sel(w);
  std::vector<double> freq;
  std::vector<RowFold> by_fold;
  const int64_t n = rs->row_count(ctx->sample_rows);
  try {
    sel.folds.resize(static_cast<size_t>(K));
    sel.grids.resize(static_cast<size_t>(K));
    freq.resize(static_cast<size_t>(n));
    // Fold of every unit, then the units of each row grouped by fold.
    // The N draws are taken with leave-one-out too (where they choose
    // nothing), so the imputation stream that later steps continue has
    // advanced by N whatever the kind of folds.
    std::vector<double> U(static_cast<size_t>(N));
    if (w->rng_impute == nullptr) {
      w->rng_impute = static_cast<RngState*>(npmle_alloc(w, sizeof(RngState)));
      if (w->rng_impute == nullptr) return fail(w, MSG_NPMLE_NO_MEMORY);
      rng_state_init(w->rng_impute, st->seed);
    }
    if (rng_uniforms(w->rng_impute, N, U.data()) != 0) return fail(w, MSG_NPMLE_BAD_DATA);
    std::vector<int32_t> unit_folds;
    for (int64_t i = 0; i < n; ++i) {
      const double* s = rs->row_at(ctx->sample_rows, i);
      freq[static_cast<size_t>(i)] = s[SAMPLE_FREQUENCY];
      const int64_t start = static_cast<int64_t>(s[SAMPLE_UNIT_START]), f = static_cast<int64_t>(s[SAMPLE_FREQUENCY]);
      unit_folds.clear();
      for (int64_t u = start; u < start + f; ++u) {
        int64_t fold = st->leave_one_out ? u : static_cast<int64_t>(std::floor(U[static_cast<size_t>(u)] * K));
        unit_folds.push_back(static_cast<int32_t>(std::min(fold, K - 1)));
      }
      std::sort(unit_folds.begin(), unit_folds.end());
      for (size_t j = 0; j < unit_folds.size();) {
        size_t e = j;
        while (e < unit_folds.size() && unit_folds[e] == unit_folds[j]) ++e;
        by_fold.push_back({i, unit_folds[j], static_cast<int64_t>(e - j)});
        j = e;
      }
    }
    std::stable_sort(by_fold.begin(), by_fold.end(),
                     [](const RowFold& x, const RowFold& y) { return x.fold < y.fold; });
  } catch (const std::bad_alloc&) {
    return fail(w, MSG_NPMLE_NO_MEMORY);
  }
  // One refit per fold.
  int64_t failed = 0;
  const int rc = refit_folds(w, ctx, cell, freq, by_fold, K, sel.folds, sel.grids, G, lower, upper, step, &failed);
  if (rc > 0) {
    int64_t left_out = 0;
    for (const RowFold& rf : by_fold)
      if (rf.fold == failed) left_out += rf.count;
    return not_computed(w, est, MSG_NPMLE_HAZARD_FAILED, {failed + 1, K, N - left_out, N});
  }
  if (rc < 0) return 1;
  // The cross-validation rows: one per cell row and fold of its units.
  RowTableDesc d{8 * CV_COLUMNS, 8 * CV_COLUMNS, 0, 0, nullptr};
  sel.cv_rows = rs->create_table(rs, &d);
  if (sel.cv_rows == nullptr) return fail(w, MSG_NPMLE_NO_MEMORY);
  for (const RowFold& rf : by_fold) {
    const double* c = rs->row_at(cell, rf.row);
    auto* row = static_cast<double*>(rs->current_row(sel.cv_rows));
    if (row == nullptr) return fail(w, MSG_NPMLE_NO_MEMORY);
    const int32_t code = static_cast<int32_t>(c[CELL_CODE]);
    const double t = code == CENSOR_LEFT ? c[CELL_RIGHT] : c[CELL_LEFT];
    locate(t, lower, step, G, &row[CV_CELL], &row[CV_OFFSET]);
    row[CV_CELL2] = row[CV_OFFSET2] = 0;
    if (is_interval_code(code)) {
      const double r = c[CELL_RIGHT] > upper ? upper - step : c[CELL_RIGHT];
      locate(r, lower, step, G, &row[CV_CELL2], &row[CV_OFFSET2]);
    }
    row[CV_WEIGHT] = static_cast<double>(rf.count);
    row[CV_CODE] = static_cast<double>(code);
    row[CV_FOLD] = static_cast<double>(rf.fold);
    row[CV_SCORED] = 0;
    const int64_t pos = rs->position(sel.cv_rows);
    if (rs->append(sel.cv_rows, pos, pos) != ROWSTORE_OK) return fail(w, MSG_NPMLE_NO_MEMORY);
  }
  rs->finish(sel.cv_rows);
  // Criteria of the candidates, then the selection.
  npmle_free(w, est->criteria);
  est->criteria = est->candidate_values = nullptr;
  est->candidates = 0;
  if (candidates > 0) {
    est->criteria = static_cast<double*>(npmle_alloc(w, sizeof(double) * 2 * static_cast<size_t>(candidates)));
    if (est->criteria == nullptr) return fail(w, MSG_NPMLE_NO_MEMORY);
    est->candidate_values = est->criteria + candidates;
  }
  est->candidates = candidates;
  CvTally tally;
  CvObjective obj{w, sel.cv_rows, sel.grids.data(), sel.folds.data(), static_cast<int32_t>(K), opt->kernel, &tally};
  for (int32_t k = 0; k < candidates; ++k) {
    const double bw = mode == BANDWIDTH_LIST ? opt->bandwidths[k] : a + k * cand_step;
    est->candidate_values[k] = bw;
    est->criteria[k] = kernel_estimate_at_grid(w, sel.cv_rows, obj.grids, obj.folds, obj.K, bw, obj.kernel, &tally);
  }
  // One row whose likelihood is not positive under a bandwidth makes that
  // bandwidth's criterion missing, and in a large sample some exact time far
  // in the tail (where the smoothed hazard is 0) nearly always has no
  // positive likelihood under any candidate, which would leave no bandwidth
  // to select. When every candidate's criterion is missing and the rows
  // that had no finite score under any candidate hold at most 1% of the
  // units, those rows are left out for every bandwidth alike (so criteria
  // stay comparable) and the candidates are scored again; a row scored
  // under some candidate still counts.
  // The units left out are those without a positive likelihood under any
  // candidate (counted now, for the warning when nothing can be selected:
  // with weight 0 they are not scored again).
  double left_out_units = 0;
  const double unscored_on_grid = unscored_units(w, sel.cv_rows);
  if (candidates > 0 && leave_out_unscored_rows(w, sel.cv_rows, est->criteria, candidates)) {
    left_out_units = unscored_on_grid;
    tally = CvTally{};  // the candidates are scored anew
    for (int32_t k = 0; k < candidates; ++k)
      est->criteria[k] = kernel_estimate_at_grid(w, sel.cv_rows, obj.grids, obj.folds, obj.K, est->candidate_values[k],
                                                 obj.kernel, &tally);
  }
  if (mode == BANDWIDTH_LIST) {
    // The largest criterion; the first of equal values stays.
    double best = kNoCriterion, bw = 0;
    for (int32_t k = 0; k < candidates; ++k) {
      if (!npmle_is_missing(est->criteria[k]) && est->criteria[k] > best) {
        best = est->criteria[k];
        bw = est->candidate_values[k];
      }
    }
    est->best_criterion = best == kNoCriterion ? kNoCriterion : -best;
    est->bandwidth = bw;
  } else {
    double x = 0, fx = kCvMissingPenalty;
    brent_minimise(kernel_cv_objective, &obj, std::min(a, b), std::max(a, b), (a + b) / 2, &x, &fx);
    // A minimum at the penalty is a bandwidth without a criterion.
    est->best_criterion = fx >= kCvMissingPenalty ? kNoCriterion : fx;
    est->bandwidth = x;
  }
  if (est->best_criterion <= -kCvMissingPenalty) {
    est->selection_done = 0;
    // Units without a positive likelihood under any bandwidth tried: the
    // grid's and the search's (a row scored under one of them is marked).
    no_selection(w, est, tally, left_out_units + unscored_units(w, sel.cv_rows), N);
  } else {
    est->selection_done = 1;
  }
  return 0;
}
