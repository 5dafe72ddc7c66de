// Per-unit scores of the pooled sample of a stratum (the rank scores of Fay
// 1999, "Comparing several score tests for interval censored data",
// Statistics in Medicine 18; Fay and Shaw 2010, "Exact and asymptotic
// weighted logrank tests for interval censored data: the interval R
// package", J. Stat. Software 36). For a row with range lo..hi, g = S_{lo-1}
// (1 when lo = 0) and h = S_hi are the pooled survival at its two ends, and
// u = exp(-Lambda_{lo-1}), t = exp(-Lambda_hi) the same from the discrete
// cumulative hazard Lambda_l = sum_{k<=l} (S_{k-1} - S_k) / S_{k-1}:
//   WEIGHT_SUN          (g log u - h log t) / (g - h)
//   WEIGHT_FINKELSTEIN  (g log g - h log h) / (g - h), log g when h = 0
//   WEIGHT_FAY          g - 1 + h
//   WEIGHT_FLEMING      none: the score stays 0 (OUTSCORE= is refused then)
// A row whose range carries no mass (g = h) gets 0.
#include <cmath>

#include "estimation/homogeneity/homogeneity.h"
#include "support/portable/checked_math.h"

namespace {

double unit_score(int32_t type, double g, double h, double u, double t) {
  if (!(g - h > 0)) return 0;
  switch (type) {
    case WEIGHT_SUN:
      // g log u = -g Lambda: 0 where the survival is 0, whatever Lambda.
      return ((g > 0 ? g * std::log(u) : 0) - (h > 0 ? h * std::log(t) : 0)) / (g - h);
    case WEIGHT_FINKELSTEIN:
      if (h > 0) return (g * std::log(g) - h * std::log(h)) / (g - h);
      return std::log(g);
    case WEIGHT_FAY:
      return g - 1 + h;
    default:
      return 0;
  }
}

}  // namespace

int compute_observation_scores(NpmleWorkArea* w, SampleContext* ctx, const SampleEstimate* est, StratumScores* out) {
  VqRowStore* rs = w->rowstore;
  const int32_t m = est != nullptr ? est->m : 0;
  if (ctx == nullptr || ctx->sample_rows == nullptr || ctx->index_table == nullptr || m <= 0 || est->surv == nullptr)
    return 1;
  const int32_t G = w->settings->compared_count;
  // The number of units and the two arrays.
  const int64_t n = rs->row_count(ctx->sample_rows);
  double units = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double f = rs->row_at(ctx->sample_rows, i)[SAMPLE_FREQUENCY];
    if (f >= 1) units += f;
  }
  if (!(units < 2147483647.0)) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  const int32_t c = static_cast<int32_t>(units);
  npmle_free(w, out->scores);
  npmle_free(w, out->level);
  out->scores = nullptr;
  out->level = nullptr;
  out->rows = 0;
  out->columns = G;
  auto* scores = static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(c > 0 ? c : 1)));
  auto* level = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * static_cast<size_t>(c > 0 ? c : 1)));
  auto* lambda = static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(m)));
  if (scores == nullptr || level == nullptr || lambda == nullptr) {
    npmle_free(w, scores);
    npmle_free(w, level);
    npmle_free(w, lambda);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  // The discrete cumulative hazard; once the survival is 0 nothing is added.
  const double* S = est->surv;
  lambda[0] = 1 - S[0];
  for (int32_t l = 1; l < m; ++l) lambda[l] = lambda[l - 1] + (S[l - 1] > 0 ? (S[l - 1] - S[l]) / S[l - 1] : 0);
  // 2-3. Each unit of each row.
  const int32_t type = w->settings->weight_type;
  int32_t k = 0;
  for (int64_t i = 0; i < n && k < c; ++i) {
    const double* r = rs->row_at(ctx->sample_rows, i);
    if (!(r[SAMPLE_FREQUENCY] >= 1)) continue;
    const double* range = rs->row_at(ctx->index_table, i);
    const int32_t lo = static_cast<int32_t>(range[RANGE_LO]);
    const int32_t hi = static_cast<int32_t>(range[RANGE_HI]);
    double score = 0;
    if (lo >= 0 && hi >= lo && hi < m) {
      const double g = lo == 0 ? 1.0 : S[lo - 1];
      const double h = S[hi];
      const double u = lo == 0 ? 1.0 : checked_exp(-lambda[lo - 1]);
      const double t = checked_exp(-lambda[hi]);
      score = unit_score(type, g, h, u, t);
    }
    const int32_t column = static_cast<int32_t>(r[SAMPLE_COLUMN]);
    for (double f = r[SAMPLE_FREQUENCY]; f >= 1 && k < c; f -= 1, ++k) {
      scores[k] = score;
      level[k] = column;
    }
  }
  npmle_free(w, lambda);
  out->scores = scores;
  out->level = level;
  out->rows = k;
  return 0;
}
