// The EM / ICM iteration loop through its two callers, the estimator and the
// bootstrap refit, as a table: method (EM, ICM, EMICM) x outcome (converges,
// reaches the limit, undoes a step, meets a singular ICM step).
//
// Two small data sets, worked by hand:
//  * "points": exact rows at 1, 2, 3 with weights 1, 1, 2, so each row covers
//    one Turnbull interval of its own. The NPMLE is (1/4, 1/4, 1/2). One EM
//    step from the uniform start reaches it exactly (E_j = w_j), the next
//    pass repeats its log-likelihood, so EM stops after 3 iterations. EMICM
//    reaches it by the same EM step; the ICM step there has g = 0 (the
//    Newton targets are F itself), and the EM pass that follows repeats l:
//    3 iterations. ICM alone approaches it over several steps.
//  * "gap": ranges [0,1] (weight 2) and [2,2] (weight 2) over 3 intervals.
//    No range ends at the boundary between intervals 0 and 1, so the second
//    derivative of l in F_0 is exactly 0: every ICM step there is singular.
//    The estimator undoes such a step (the limit drops by one, the restored
//    p is re-evaluated by an EM pass without being counted, and an EM step
//    follows); the refit fails the resample. EM alone goes from uniform to
//    (1/4, 1/4, 1/2) in one step (E = (1, 1, 2)) and stops after 3.
//
// Traces for the estimator on "gap" (i = iterations counted):
//   ICM:   ICM(p0) i=1, singular: undo (limit-1); EM(p0) not counted, step
//          to p1; ICM(p1) i=2, singular: undo (limit-2); EM(p1) not counted,
//          step to p1; ICM(p1) i=3, l unchanged: converged.
//   EMICM: EM(p0) i=1, step to p1; ICM(p1) i=2, singular: undo; EM(p1) not
//          counted, step to p1; ICM(p1) i=3: converged.
//   ICM with limit 2: ICM(p0) i=1, singular: undo, the limit drops to 1 = i:
//          stops, not converged, after 1 iteration.
// With limit 2 on "points" every method counts 2 iterations and stops.
// A massless refit (a drawn row covering no interval) has every pass
// missing: each is undone until the limit, counted down, reaches 0.
#include <cmath>
#include <string>
#include <vector>

#include "estimation/bootstrap_errors.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

enum Method { kEm, kIcm, kEmIcm };
const char* method_name(Method m) { return m == kEm ? "EM" : m == kIcm ? "ICM" : "EMICM"; }

void quiet(NpmleSettings* s) { s->imputation_on = 0; }

void set_method(NpmleSettings* s, Method method, int64_t limit) {
  s->use_em = method != kIcm;
  s->use_icm = method != kEm;
  s->max_iterations = static_cast<int32_t>(limit);
}

// An estimate over exact rows at 1, 2, 3 (weights 1, 1, 2) whose row ranges
// are then replaced by `ranges` (one {lo, hi} per row), run through the
// estimator with the given method and limit.
struct EstimateCase {
  const char* what;
  bool gap;  // ranges of "gap" in place of the points' own
  Method method;
  int64_t limit;
  int converged;
  int iterations;  // -1: not pinned (ICM on "points")
  double p[3];
};

TEST(EmIcmLoop, EstimatorTable) {
  const EstimateCase cases[] = {
      {"points converge", false, kEm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"points converge", false, kEmIcm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"points converge", false, kIcm, 500, 1, -1, {0.25, 0.25, 0.5}},
      {"points reach the limit", false, kEm, 2, 0, 2, {0.25, 0.25, 0.5}},
      {"points reach the limit", false, kEmIcm, 2, 0, 2, {0.25, 0.25, 0.5}},
      {"points reach the limit", false, kIcm, 2, 0, 2, {1.0 / 3, 2.0 / 9, 4.0 / 9}},
      {"gap: EM converges", true, kEm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"gap: singular ICM steps are undone", true, kIcm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"gap: singular ICM steps are undone", true, kEmIcm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"gap: an undone step reaches the limit", true, kIcm, 2, 0, 1, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
  };
  for (const EstimateCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " by " + method_name(c.method));
    Fit fit({exact(1), exact(2), exact(3, 0, 2)}, quiet);
    ASSERT_EQ(fit.estimate_rc, 0);
    NpmleWorkArea* w = fit.inst->work;
    ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);
    RowTable* cell = w->cells[0][0];
    SampleContext ctx{nullptr, build_sample_rows(w, cell)};
    RowTable* intervals = build_turnbull_intervals(w, cell, ctx.sample_rows);
    ASSERT_NE(intervals, nullptr);
    ASSERT_EQ(w->rowstore->row_count(intervals), 3);
    ASSERT_EQ(map_rows_to_intervals(w, cell, intervals, &ctx), 0);
    if (c.gap) {
      // The rows at 1 and 2 become one range [0, 1] (weight 2 in all).
      for (int64_t i = 0; i < 2; ++i) {
        double* r = w->rowstore->row_at(ctx.index_table, i);
        r[0] = 0;
        r[1] = 1;
      }
    }
    set_method(w->settings, c.method, c.limit);
    SampleEstimate e{};
    SampleFitOptions options;
    options.note_icm_too_few = false;
    options.note_outcome = false;
    options.store_events = false;
    ASSERT_EQ(fit_sample_npmle(w, &ctx, intervals, &e, options), 0);
    EXPECT_EQ(e.converged, c.converged);
    if (c.iterations >= 0) {
      EXPECT_EQ(e.iterations, c.iterations);
    }
    ASSERT_EQ(e.m, 3);
    // ICM alone stops on the change of l: p is then near the NPMLE, not at it.
    const double tol = c.iterations >= 0 ? 1e-15 : 1e-4;
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(e.prob[j], c.p[j], tol) << j;
    if (c.converged) {
      EXPECT_EQ(e.kkt_ok, 1);
    }
    free_sample_estimate_blocks(w, &e);
    if (e.history != nullptr) w->report->drop_table(w->factory, &e.history);
    release_sample_tables(w, &w->cells[0][0], &ctx.sample_rows, &intervals, &ctx);
  }
}

struct RefitCase {
  const char* what;
  bool gap;
  bool massless;
  Method method;
  int64_t limit;
  int rc;
  uint32_t note;
  int64_t note_limit;
  double p[3];  // p' when converged
};

TEST(EmIcmLoop, BootstrapRefitTable) {
  const RefitCase cases[] = {
      {"points converge", false, false, kEm, 500, BOOT_REFIT_CONVERGED, 0, 0, {0.25, 0.25, 0.5}},
      {"points converge", false, false, kEmIcm, 500, BOOT_REFIT_CONVERGED, 0, 0, {0.25, 0.25, 0.5}},
      {"points converge", false, false, kIcm, 500, BOOT_REFIT_CONVERGED, 0, 0, {0.25, 0.25, 0.5}},
      {"points reach the limit", false, false, kEm, 2, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 2, {}},
      {"points reach the limit", false, false, kEmIcm, 2, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 2, {}},
      {"points reach the limit", false, false, kIcm, 2, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 2, {}},
      {"gap: EM converges", true, false, kEm, 500, BOOT_REFIT_CONVERGED, 0, 0, {0.25, 0.25, 0.5}},
      {"gap: a singular ICM step fails", true, false, kIcm, 500, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_SINGULAR, 0, {}},
      {"gap: a singular ICM step fails", true, false, kEmIcm, 500, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_SINGULAR, 0,
       {}},
      {"massless: every step undone", false, true, kEm, 7, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 0, {}},
      {"massless: every step undone", false, true, kIcm, 7, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 0, {}},
      {"massless: every step undone", false, true, kEmIcm, 7, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 0, {}},
  };
  Fit fit({exact(1), exact(2), exact(3)}, quiet);
  ASSERT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  const int32_t points_lo[] = {0, 1, 2}, gap_lo[] = {0, 2}, gap_hi[] = {1, 2};
  const double points_w[] = {1, 1, 2}, gap_w[] = {2, 2};
  BootRefitVectors v{};
  ASSERT_TRUE(bootstrap_refit_reserve(w, &v, 3));
  for (const RefitCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " by " + method_name(c.method));
    BootRows rows;
    rows.n = c.gap ? 2 : 3;
    rows.lo = c.gap ? gap_lo : points_lo;
    rows.hi = c.gap ? gap_hi : points_lo;
    rows.w = c.gap ? gap_w : points_w;
    set_method(w->settings, c.method, c.limit);
    BootRefitNote note;
    EXPECT_EQ(bootstrap_refit(w, rows, 3, c.massless, &v, &note), c.rc);
    EXPECT_EQ(note.id, c.note);
    EXPECT_EQ(note.limit, c.note_limit);
    if (c.rc == BOOT_REFIT_CONVERGED) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(v.p[j], c.p[j], c.method == kIcm ? 1e-4 : 1e-15) << j;
    }
  }
  bootstrap_refit_free(w, &v);
}

}  // namespace
}  // namespace npmle_test
