// The NPMLE of one bootstrap resample: the estimator's EM / ICM loop
// (em_icm_loop.h) over the resample's own Turnbull
// intervals, starting from p'_k = 1/m'. Steps that lower the log-likelihood
// by more than 1e-8, meet a row without mass or give a negative probability
// are undone and count against the limit, as in the estimator. Unlike the
// estimator it keeps no history, checks no Kuhn-Tucker conditions, says
// nothing when m' < 3 (EM steps only), and fails the resample when an ICM
// second derivative is nearly zero or the limit is reached.
#include <cassert>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "estimation/bootstrap_errors.h"
#include "estimation/bootstrap_passes.h"
#include "estimation/em_icm_loop.h"
#include "estimation/range_tree.h"

namespace {

constexpr double kSingularSecondDerivative = 1e-8;  // |h_k| below this fails the resample

// The refit's passes for the EM / ICM loop: over the plan's index lists,
// or, when there was no memory for them, the block passes over the rows
// (the same results and bits, more slowly: a lane then needs no memory per
// row beyond its resample).
struct RefitPasses {
  int32_t m;
  bool massless;
  bool planned;
  const BootRows* rows;
  BootRefitVectors* v;
  // EM pass on p': l(p') and E_k = p'_k sum_{rows covering k} w_i / S_i.
  int em(double* ll) {
    if (massless) {
      *ll = npmle_missing();
      return 0;
    }
    range_tree_build(v->p, m, v->tree);
    *ll = planned ? bootstrap_plan_em_pass(&v->plan, v->tree, v->acc) : bootstrap_em_pass(*rows, v->tree, m, v->acc);
    if (!npmle_is_missing(*ll)) {
      range_tree_push_down(v->acc, m);
      for (int32_t k = 0; k < m; ++k) v->expect[k] = v->p[k] * v->acc[m + k];
    }
    return 0;
  }
  // ICM pass on p': l(p') and the derivatives g_k, h_k of l with respect to
  // F_k (k = 0..m-2) into v->g and v->h.
  int icm(double* ll) {
    if (massless) {
      *ll = npmle_missing();
      return 0;
    }
    range_tree_build(v->p, m, v->tree);
    *ll = planned ? bootstrap_plan_icm_pass(&v->plan, v->tree, v->acc) : bootstrap_icm_pass(*rows, v->tree, m, v->acc);
    if (!npmle_is_missing(*ll)) {
      std::memcpy(v->g, v->acc, sizeof(double) * static_cast<size_t>(m - 1));
      std::memcpy(v->h, v->acc + (m - 1), sizeof(double) * static_cast<size_t>(m - 1));
    }
    return 0;
  }
};

}  // namespace

bool bootstrap_refit_reserve(NpmleWorkArea* w, BootRefitVectors* v, int32_t m) {
  if (m <= v->capacity) return true;
  for (double* d : {v->p, v->prev, v->tree, v->expect, v->g, v->h, v->F_new, v->acc}) npmle_free(w, d);
  npmle_free(w, v->len);
  v->capacity = 0;
  auto dbl = [&](int64_t k) { return static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(k))); };
  v->p = dbl(m);
  v->prev = dbl(m);
  v->tree = dbl(2 * static_cast<int64_t>(m));
  v->expect = dbl(m);
  v->g = dbl(m);
  v->h = dbl(m);
  v->F_new = dbl(m);
  v->len = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * static_cast<size_t>(m)));
  v->acc = dbl(static_cast<int64_t>(kBootPassSlots) * 2 * m);
  for (double* d : {v->p, v->prev, v->tree, v->expect, v->g, v->h, v->F_new, v->acc}) {
    if (d == nullptr || v->len == nullptr) {
      bootstrap_refit_free(w, v);
      return false;
    }
  }
  v->capacity = m;
  return true;
}

void bootstrap_refit_free(NpmleWorkArea* w, BootRefitVectors* v) {
  for (double* d : {v->p, v->prev, v->tree, v->expect, v->g, v->h, v->F_new, v->acc}) npmle_free(w, d);
  npmle_free(w, v->len);
  bootstrap_plan_free(w, &v->plan);
  *v = BootRefitVectors{};
}

void bootstrap_log_refit_note(NpmleWorkArea* w, const BootRefitNote& note) {
  if (note.id == MSG_NPMLE_BOOT_ITER_LIMIT) {
    HostMsgArg a = host_arg_int(note.limit);
    npmle_log_message(w, SEV_NOTE, note.id, &a, 1);
  } else if (note.id != 0) {
    npmle_log_message(w, SEV_NOTE, note.id);
  }
}

int bootstrap_refit(NpmleWorkArea* w, const BootRows& rows, int32_t m, bool massless, BootRefitVectors* v,
                    BootRefitNote* note) {
  BootRefitNote own;
  BootRefitNote* out = note != nullptr ? note : &own;
  *out = BootRefitNote{};
  auto failed = [&](uint32_t id, int64_t limit) {
    out->id = id;
    out->limit = limit;
    if (note == nullptr) bootstrap_log_refit_note(w, own);
    return BOOT_REFIT_FAILED;
  };
  assert(m >= 1 && m <= v->capacity);                  // bootstrap_refit_reserve came first
  EmIcmPolicy policy = em_icm_policy(w->settings, m);  // EM only below three intervals, silently
  policy.singular = IcmSingular::kFail;
  policy.singular_below = kSingularSecondDerivative;
  const bool planned = !massless && bootstrap_plan_build(w, &v->plan, rows, m);
  for (int32_t k = 0; k < m; ++k) v->p[k] = 1.0 / m;
  std::memcpy(v->prev, v->p, sizeof(double) * static_cast<size_t>(m));
  RefitPasses passes{m, massless, planned, &rows, v};
  EmIcmVectors loop{v->p, v->prev, v->tree, v->expect, v->g, v->h, v->F_new, v->len};
  const EmIcmResult fit = em_icm_iterate(passes, policy, m, &loop);
  if (fit.end == EmIcmEnd::kConverged) return BOOT_REFIT_CONVERGED;
  if (fit.end == EmIcmEnd::kSingular) return failed(MSG_NPMLE_BOOT_SINGULAR, 0);
  return failed(MSG_NPMLE_BOOT_ITER_LIMIT, fit.limit);
}
