// The steps of the EM / ICM loop (em_icm_loop.h).
#include "estimation/em_icm_loop.h"

#include <cassert>

#include "estimation/pool_adjacent_violators.h"

EmIcmPolicy em_icm_policy(const NpmleSettings* settings, int32_t m) {
  EmIcmPolicy p;
  p.max_iterations = settings->max_iterations;
  p.tol_loglike = settings->tol_loglike;
  p.use_em = settings->use_em != 0;
  p.use_icm = settings->use_icm != 0;
  if (m < 3 && p.use_icm) {
    p.use_icm = false;
    p.use_em = true;
  }
  return p;
}

void em_step(int32_t m, EmIcmVectors* v) {
  double total = 0;
  for (int32_t j = 0; j < m; ++j) total += v->expect[j];
  for (int32_t j = 0; j < m; ++j) v->p[j] = v->expect[j] / total;
}

IcmStep icm_step(int32_t m, const EmIcmPolicy& policy, EmIcmVectors* v) {
  assert(m >= 3);  // an ICM step needs two F_k at least
  const int32_t n = m - 1;
  // Newton targets y_k = F_k - g_k / h_k with weights -h_k, in place of g, h.
  // Every h_k is checked for singularity before any step is undone.
  double F = 0;
  for (int32_t k = 0; k < n; ++k) {
    F += v->p[k];
    const double g = v->g[k], h = v->h[k];
    if (h == 0 || !(std::fabs(h) >= policy.singular_below))
      return policy.singular == IcmSingular::kFail ? IcmStep::kSingular : IcmStep::kUndo;
    v->g[k] = F - g / h;
    v->h[k] = -h;
  }
  for (int32_t k = 0; k < n; ++k) {
    if (!(v->h[k] > 0)) return IcmStep::kUndo;
    if (policy.undo_nonfinite_target && !std::isfinite(v->g[k])) return IcmStep::kUndo;
  }
  int blocks = 0;
  pava_pool(n, v->g, v->h, v->len, &blocks);
  pava_expand(blocks, v->g, v->len, v->F_new);
  // p_j = F_j - F_{j-1}, F_{-1} = 0, F_{m-1} = 1; staged and taken only when
  // no probability is negative.
  double prevF = 0;
  for (int32_t j = 0; j < m; ++j) {
    const double Fj = j < n ? v->F_new[j] : 1.0;
    const double pj = Fj - prevF;
    if (pj < 0) return IcmStep::kUndo;
    v->stage[j] = pj;
    prevF = Fj;
  }
  std::memcpy(v->p, v->stage, sizeof(double) * static_cast<size_t>(m));
  return IcmStep::kTaken;
}
