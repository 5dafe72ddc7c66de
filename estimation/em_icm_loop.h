// The EM / ICM iteration loop of an NPMLE fit (Turnbull, 1976; Wellner and
// Zhan, 1997), shared by the estimator (npmle_estimator.cpp) and the
// bootstrap refit (bootstrap_errors_refit.cpp); each supplies its own
// likelihood passes over p.
//
// From the starting p the loop alternates passes and steps: an EM pass gives
// l(p) and E_j, then the self-consistency step p_j = E_j / sum E; an ICM pass
// gives l(p) and the derivatives g_k, h_k of l in F_k (k = 0..m-2), then a
// Newton step on F with the diagonal Hessian projected on non-decreasing
// sequences by weighted pool adjacent violators. EM alone takes EM steps, ICM
// alone ICM steps, both alternate them (EMICM). A pass whose l is missing
// (a row without mass) or lower than the last by more than
// kEmIcmDecreaseTolerance, or an ICM step that cannot be taken, undoes the
// step: p goes back to the previous one, the limit drops by one, and the
// restored p is evaluated again by an EM pass that is not counted. The fit
// has converged when a counted pass changes l by less than the tolerance.
//
// The two callers differ only where EmIcmPolicy says: what a singular ICM
// step does (the estimator undoes it, the refit fails the resample), below
// what size a second derivative counts as singular (the estimator: only 0;
// the refit: below 1e-8), whether a step to a non-finite Newton target is
// undone (the estimator) or pooled as it is (the refit), and whether the
// iterations are recorded in a history table.
#pragma once
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "estimation/iteration_history.h"
#include "estimation/npmle_internal.h"

inline constexpr double kEmIcmInitialLoglike = -1.3407807929943e154;  // below any log-likelihood
inline constexpr double kEmIcmDecreaseTolerance = 1e-8;               // allowed drop of l in a step

// The vectors the loop steps on: m entries, the ICM ones m - 1.
struct EmIcmVectors {
  double* p;       // current p
  double* prev;    // p before the last step
  double* stage;   // a new p staged by the ICM step (the sum tree's storage: rebuilt by the next pass)
  double* expect;  // E_j of the last EM pass
  double* g;       // ICM: first derivatives, then Newton targets, then pooled block values
  double* h;       // ICM: second derivatives, then weights, then pooled block weights
  double* F_new;   // ICM: the isotonic F
  int32_t* len;    // ICM: block lengths
};

// What a singular ICM step (a second derivative h_k that is 0, or below
// singular_below in size) does.
enum class IcmSingular { kUndo, kFail };

struct EmIcmPolicy {
  int64_t max_iterations = 0;
  double tol_loglike = 0;
  bool use_em = true;
  bool use_icm = false;
  IcmSingular singular = IcmSingular::kUndo;
  double singular_below = 0;
  // The estimator also undoes a step whose Newton target is not finite; the
  // refit hands such a target to the pooling as it is.
  bool undo_nonfinite_target = false;
  // Where counted iterations are recorded (null: nowhere).
  NpmleWorkArea* work = nullptr;
  IterationHistory* history = nullptr;
};

// The settings' method, limit and tolerance; fewer than three intervals
// leave no ICM step to take: EM only.
EmIcmPolicy em_icm_policy(const NpmleSettings* settings, int32_t m);

enum class EmIcmEnd {
  kConverged,  // p in v->p
  kStopped,    // the limit (lowered by every undone step) was reached
  kSingular,   // a singular ICM step under IcmSingular::kFail
  kFailed,     // a pass failed (its status was not 0)
};
struct EmIcmResult {
  EmIcmEnd end;
  int64_t iterations;  // counted passes
  int64_t limit;       // the limit at the end
};

// The self-consistency step p_j = E_j / sum E.
void em_step(int32_t m, EmIcmVectors* v);

enum class IcmStep { kTaken, kUndo, kSingular };
// The ICM step from g and h; p changes only when the step is taken.
[[nodiscard]] IcmStep icm_step(int32_t m, const EmIcmPolicy& policy, EmIcmVectors* v);

// Runs the loop from v->p (v->prev equal to it). Passes has
//   int em(double* loglike);   l(p) (missing when a row has no mass) and v->expect
//   int icm(double* loglike);  l(p) and v->g, v->h
// each returning 0, or a status that ends the loop with kFailed.
template <class Passes>
[[nodiscard]] EmIcmResult em_icm_iterate(Passes& passes, const EmIcmPolicy& policy, int32_t m, EmIcmVectors* v) {
  assert(m >= 1);
  assert(!policy.use_icm || m >= 3);  // em_icm_policy leaves EM only below three intervals
  assert(policy.use_em || policy.use_icm);
  assert(policy.history == nullptr || policy.work != nullptr);
  const size_t bytes = sizeof(double) * static_cast<size_t>(m);
  int64_t limit = policy.max_iterations;
  double L_prev = kEmIcmInitialLoglike, L_prev2 = kEmIcmInitialLoglike;
  char label[4] = "   ";  // the step that led to the recorded p
  int64_t i = 0;
  bool undo = false;
  bool take_em = policy.use_em;
  auto end = [&](EmIcmEnd e) { return EmIcmResult{e, i, limit}; };
  // A counted pass: recorded, then converged or kept as the point to undo to.
  auto count = [&](double ll) {
    if (policy.history != nullptr) history_record(policy.work, policy.history, i, v->p, ll, label);
    ++i;
    return std::fabs(ll - L_prev) < policy.tol_loglike;
  };
  auto keep = [&](double ll) {
    std::memcpy(v->prev, v->p, bytes);
    L_prev2 = L_prev;
    L_prev = ll;
  };
  for (;;) {
    if (i >= limit) break;
    double ll = 0;
    bool step_ok = true;
    if (take_em) {
      if (passes.em(&ll) != 0) return end(EmIcmEnd::kFailed);
      if (npmle_is_missing(ll) || ll < L_prev - kEmIcmDecreaseTolerance) {
        step_ok = false;
      } else {
        if (undo) {
          undo = false;  // the re-evaluation of a restored p is not an iteration
          if (std::fabs(ll - L_prev) < policy.tol_loglike) return end(EmIcmEnd::kConverged);
        } else if (count(ll)) {
          return end(EmIcmEnd::kConverged);
        }
        keep(ll);
        if (i >= limit) break;
        std::memcpy(label, "EM ", 4);
        em_step(m, v);
        take_em = !policy.use_icm;
        continue;
      }
    } else {
      if (passes.icm(&ll) != 0) return end(EmIcmEnd::kFailed);
      if (npmle_is_missing(ll) || ll < L_prev - kEmIcmDecreaseTolerance) {
        step_ok = false;
      } else {
        if (count(ll)) return end(EmIcmEnd::kConverged);
        keep(ll);
        if (i >= limit) break;
        std::memcpy(label, "ICM", 4);
        const IcmStep s = icm_step(m, policy, v);
        if (s == IcmStep::kSingular) return end(EmIcmEnd::kSingular);
        if (s == IcmStep::kTaken) {
          take_em = policy.use_em;
          continue;
        }
        step_ok = false;
      }
    }
    if (!step_ok) {
      // Undo: back to the previous p; the failed step counts against the limit.
      std::memcpy(v->p, v->prev, bytes);
      --limit;
      L_prev = L_prev2;
      undo = true;
      if (i >= limit) break;
      take_em = true;  // re-evaluates the restored p without counting it
    }
  }
  return end(EmIcmEnd::kStopped);
}
