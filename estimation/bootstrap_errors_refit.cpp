// The NPMLE of one bootstrap resample: the estimator's EM / ICM loop
// (Turnbull, 1976; Wellner and Zhan, 1997) over the resample's own Turnbull
// intervals, starting from p'_k = 1/m'. Steps that lower the log-likelihood
// by more than 1e-8, meet a row without mass or give a negative probability
// are undone and count against the limit, as in the estimator. Unlike the
// estimator it keeps no history, checks no Kuhn-Tucker conditions, says
// nothing when m' < 3 (EM steps only), and fails the resample when an ICM
// second derivative is nearly zero or the limit is reached.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "estimation/bootstrap_errors.h"
#include "estimation/bootstrap_passes.h"
#include "estimation/range_tree.h"

namespace {

constexpr double kInitialLoglike = -1.3407807929943e154;  // below any log-likelihood
constexpr double kDecreaseTolerance = 1e-8;                // allowed drop of l in a step
constexpr double kSingularSecondDerivative = 1e-8;         // |h_k| below this fails the resample

// EM pass on p': l(p') and E_k = p'_k sum_{rows covering k} w_i / S_i.
void em_pass(const BootRows& rows, int32_t m, bool massless, BootRefitVectors* v, double* ll) {
  if (massless) {
    *ll = npmle_missing();
    return;
  }
  range_tree_build(v->p, m, v->tree);
  *ll = bootstrap_em_pass(rows, v->tree, m, v->acc);
  if (!npmle_is_missing(*ll)) {
    range_tree_push_down(v->acc, m);
    for (int32_t k = 0; k < m; ++k) v->expect[k] = v->p[k] * v->acc[m + k];
  }
}

// ICM pass on p': l(p') and the derivatives g_k, h_k of l with respect to
// F_k (k = 0..m-2) into v->g and v->h.
void icm_pass(const BootRows& rows, int32_t m, bool massless, BootRefitVectors* v, double* ll) {
  if (massless) {
    *ll = npmle_missing();
    return;
  }
  range_tree_build(v->p, m, v->tree);
  *ll = bootstrap_icm_pass(rows, v->tree, m, v->acc);
  if (!npmle_is_missing(*ll)) {
    std::memcpy(v->g, v->acc, sizeof(double) * static_cast<size_t>(m - 1));
    std::memcpy(v->h, v->acc + (m - 1), sizeof(double) * static_cast<size_t>(m - 1));
  }
}

// Outcome of an ICM update.
enum class IcmUpdate { kTaken, kUndo, kSingular };

// Newton step on F with the diagonal Hessian, projected on non-decreasing
// sequences by weighted pool adjacent violators.
IcmUpdate icm_update(int32_t m, BootRefitVectors* v) {
  const int32_t n = m - 1;
  double F = 0;
  for (int32_t k = 0; k < n; ++k) {
    F += v->p[k];
    const double g = v->g[k], h = v->h[k];
    if (!(std::fabs(h) >= kSingularSecondDerivative)) return IcmUpdate::kSingular;
    v->g[k] = F - g / h;  // target y_k
    v->h[k] = -h;         // weight v_k
  }
  if (pool_adjacent_violators(n, v->g, v->h, v->y_work, v->w_work, v->F_new) != 0) return IcmUpdate::kUndo;
  // p_j = F_j - F_{j-1}, F_{-1} = 0, F_{m-1} = 1; staged in the tree vector
  // and taken only when no probability is negative.
  double prevF = 0;
  for (int32_t j = 0; j < m; ++j) {
    const double Fj = j < n ? v->F_new[j] : 1.0;
    const double pj = Fj - prevF;
    if (pj < 0) return IcmUpdate::kUndo;
    v->tree[j] = pj;
    prevF = Fj;
  }
  std::memcpy(v->p, v->tree, sizeof(double) * static_cast<size_t>(m));
  return IcmUpdate::kTaken;
}

}  // namespace

bool bootstrap_refit_reserve(NpmleWorkArea* w, BootRefitVectors* v, int32_t m) {
  if (m <= v->capacity) return true;
  for (double* d : {v->p, v->prev, v->tree, v->expect, v->g, v->h, v->y_work, v->w_work, v->F_new, v->acc})
    npmle_free(w, d);
  v->capacity = 0;
  auto dbl = [&](int64_t k) { return static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(k))); };
  v->p = dbl(m);
  v->prev = dbl(m);
  v->tree = dbl(2 * static_cast<int64_t>(m));
  v->expect = dbl(m);
  v->g = dbl(m);
  v->h = dbl(m);
  v->y_work = dbl(m);
  v->w_work = dbl(m);
  v->F_new = dbl(m);
  v->acc = dbl(static_cast<int64_t>(kBootPassSlots) * 2 * m);
  for (double* d : {v->p, v->prev, v->tree, v->expect, v->g, v->h, v->y_work, v->w_work, v->F_new, v->acc}) {
    if (d == nullptr) {
      bootstrap_refit_free(w, v);
      return false;
    }
  }
  v->capacity = m;
  return true;
}

void bootstrap_refit_free(NpmleWorkArea* w, BootRefitVectors* v) {
  for (double* d : {v->p, v->prev, v->tree, v->expect, v->g, v->h, v->y_work, v->w_work, v->F_new, v->acc})
    npmle_free(w, d);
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
  const NpmleSettings* st = w->settings;
  int64_t limit = st->max_iterations;
  const double tol = st->tol_loglike;
  bool use_em = st->use_em != 0, use_icm = st->use_icm != 0;
  if (m < 3 && use_icm) {  // too few intervals for an ICM step: EM only, silently
    use_icm = false;
    use_em = true;
  }
  for (int32_t k = 0; k < m; ++k) v->p[k] = 1.0 / m;
  std::memcpy(v->prev, v->p, sizeof(double) * static_cast<size_t>(m));
  double L_prev = kInitialLoglike, L_prev2 = kInitialLoglike;
  int64_t i = 0;
  bool undo = false;
  bool take_em = use_em;
  for (;;) {
    if (i >= limit) break;
    double ll = 0;
    bool step_ok = true;
    if (take_em) {
      em_pass(rows, m, massless, v, &ll);
      if (npmle_is_missing(ll) || ll < L_prev - kDecreaseTolerance) {
        step_ok = false;
      } else {
        if (undo) undo = false;  // the re-evaluation of a restored p' is not an iteration
        else ++i;
        if (std::fabs(ll - L_prev) < tol) return BOOT_REFIT_CONVERGED;
        std::memcpy(v->prev, v->p, sizeof(double) * static_cast<size_t>(m));
        L_prev2 = L_prev;
        L_prev = ll;
        if (i >= limit) break;
        // Self-consistency step: p'_k = E_k / sum E.
        double total = 0;
        for (int32_t k = 0; k < m; ++k) total += v->expect[k];
        for (int32_t k = 0; k < m; ++k) v->p[k] = v->expect[k] / total;
        take_em = !use_icm;
        continue;
      }
    } else {
      icm_pass(rows, m, massless, v, &ll);
      if (npmle_is_missing(ll) || ll < L_prev - kDecreaseTolerance) {
        step_ok = false;
      } else {
        ++i;
        if (std::fabs(ll - L_prev) < tol) return BOOT_REFIT_CONVERGED;
        std::memcpy(v->prev, v->p, sizeof(double) * static_cast<size_t>(m));
        L_prev2 = L_prev;
        L_prev = ll;
        if (i >= limit) break;
        const IcmUpdate u = icm_update(m, v);
        if (u == IcmUpdate::kSingular) return failed(MSG_NPMLE_BOOT_SINGULAR, 0);
        if (u == IcmUpdate::kTaken) {
          take_em = use_em;
          continue;
        }
        step_ok = false;
      }
    }
    if (!step_ok) {
      // Undo: back to the previous p'; the failed step counts against the limit.
      std::memcpy(v->p, v->prev, sizeof(double) * static_cast<size_t>(m));
      --limit;
      L_prev = L_prev2;
      undo = true;
      if (i >= limit) break;
      take_em = true;
    }
  }
  return failed(MSG_NPMLE_BOOT_ITER_LIMIT, limit);
}
