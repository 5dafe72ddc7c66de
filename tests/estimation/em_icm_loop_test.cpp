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
//
//  * "negative": ranges [0,0] (weight 1), [0,0] (weight 1), [0,1] (weight 2)
//    over 3 intervals, so l = 2 log F_0 + 2 log F_1 and for each k
//    g_k = 2 / F_k, h_k = -2 / F_k^2: the Newton target is F_k - g_k / h_k
//    = 2 F_k. From the uniform start F = (1/3, 2/3): targets (2/3, 4/3),
//    already ordered, so p = (2/3, 2/3, -1/3) and the step is undone. Every
//    later ICM step doubles an F_1 that is 1, so every one is undone; the EM
//    steps go from (1/3, 1/3, 1/3) to (3/4, 1/4, 0) (E = (3, 1, 0)) and on
//    to (7/8, 1/8, 0) (E = (3.5, 0.5, 0)).
//      ICM, limit 4: ICM(p0) i=1, negative: undo (limit 3); EM(p0) not
//        counted, step to p1; ICM(p1) i=2, negative: undo (limit 2 = i):
//        stops after 2 iterations at p1 = (3/4, 1/4, 0).
//      EMICM, limit 4: EM(p0) i=1, step to p1; ICM(p1) i=2, negative: undo
//        (limit 3); EM(p1) not counted, step to p2; ICM(p2) i=3 = limit:
//        stops at p2 = (7/8, 1/8, 0), l = 2 log(7/8).
//    The refit undoes the same steps and fails the resample at the limit,
//    lowered to 2 (ICM) and 3 (EMICM).
//  * "drop": exact rows in intervals 0, 1, 2 with weights 2, 1, 4; the
//    NPMLE is (2/7, 1/7, 4/7), one EM step from the uniform start. The
//    first ICM step there has c_r = w_r / S_r = (6, 3, 12) and
//    d_r = w_r / S_r^2 = (18, 9, 36), so g = (6 - 3, 3 - 12) = (3, -9),
//    h = (-27, -45) and targets 1/3 + 3/27 = 4/9, 2/3 - 9/45 = 7/15
//    (ordered): p = (4/9, 1/45, 8/15), no probability negative, but
//    l = 2 log(4/9) + log(1/45) + 4 log(8/15) = -7.943 against
//    7 log(1/3) = -7.690 at p0: the next pass finds the drop and undoes it.
//      ICM: ICM(p0) i=1, step to q; ICM(q) drops: undo (limit - 1); EM(p0)
//        not counted, step to the NPMLE; ICM i=2 (g = 0: p stays); ICM
//        i=3, l unchanged: converged after 3.
//      The refit with limit 3 stops at ICM(NPMLE) i=2 = the lowered limit
//        (fails, limit 2); with limit 4 it converges.
//
// The iteration history records each counted pass: Iter = i before the
// count, the p it was taken at, l(p) and the step that led to p ("   " for
// the start). EMICM on "points": EM(p0) (0, "   ", l = 4 log(1/3)); EM step
// to (1/4, 1/4, 1/2); ICM there (1, "EM ", l = -6 log 2); ICM step with
// g = 0; EM (2, "ICM", l = -6 log 2): converged. EMICM on "negative" with
// limit 4 records (0, "   "), (1, "EM "), and, the EM pass after the undo
// not being counted, (2, "EM ") at p2 with l = 2 log(7/8).
#include <cmath>
#include <cstring>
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

// The data of a case: weights of the exact rows at 1, 2, 3 (one Turnbull
// interval each) and the row ranges that then replace the rows' own.
enum Data { kPoints, kGap, kNegative, kDrop };
const char* data_name(Data d) {
  return d == kPoints ? "points" : d == kGap ? "gap" : d == kNegative ? "negative" : "drop";
}
struct DataRows {
  double w[3];
  int32_t lo[3], hi[3];
};
DataRows data_rows(Data d) {
  switch (d) {
    case kPoints:
      return {{1, 1, 2}, {0, 1, 2}, {0, 1, 2}};
    case kGap:
      return {{1, 1, 2}, {0, 0, 2}, {1, 1, 2}};
    case kNegative:
      return {{1, 1, 2}, {0, 0, 0}, {0, 0, 1}};
    case kDrop:
      return {{2, 1, 4}, {0, 1, 2}, {0, 1, 2}};
  }
  return {};
}

// The estimator on a data set with the given method and limit.
struct EstimateCase {
  const char* what;
  Data data;
  Method method;
  int64_t limit;
  int converged;
  int iterations;  // -1: not pinned (ICM on "points")
  double p[3];
  const char* steps = nullptr;  // the history's Step labels, 3 characters each (null: not checked)
  double loglike = 0;           // l of the history's last row (when steps is given)
};

// The history rows: Iter 0, 1, ..., the labels in `steps`, and the last
// row's p and l those of the case.
void check_history(VqReport* r, const ReportTable* t, const EstimateCase& c) {
  ASSERT_NE(t, nullptr);
  const int64_t rows = static_cast<int64_t>(std::strlen(c.steps)) / 3;
  ASSERT_EQ(r->row_count(t), rows);
  ASSERT_EQ(r->column_count(t), 3 + 3);  // Iter, Prob x 3, Loglike, Step
  for (int64_t k = 0; k < rows; ++k) {
    SCOPED_TRACE("history row " + std::to_string(k));
    double iter = -1;
    ASSERT_EQ(r->cell_value(t, k, 0, &iter), 0);
    EXPECT_EQ(iter, double(k));
    const char* text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(r->cell_text(t, k, 5, &text, &length), 0);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), std::string(c.steps + 3 * k, 3));
  }
  for (int j = 0; j < 3; ++j) {
    double pj = -1;
    ASSERT_EQ(r->cell_value(t, rows - 1, 1 + j, &pj), 0);
    EXPECT_NEAR(pj, c.p[j], 1e-15) << j;
  }
  double ll = 0;
  ASSERT_EQ(r->cell_value(t, rows - 1, 4, &ll), 0);
  EXPECT_NEAR(ll, c.loglike, 1e-12);
  if (rows > 1) {  // every run here starts from the uniform p
    double p0 = -1;
    ASSERT_EQ(r->cell_value(t, 0, 1, &p0), 0);
    EXPECT_NEAR(p0, 1.0 / 3, 1e-15);
  }
}

TEST(EmIcmLoop, EstimatorTable) {
  const double third = 1.0 / 3;
  const EstimateCase cases[] = {
      {"converge", kPoints, kEm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"converge", kPoints, kEmIcm, 500, 1, 3, {0.25, 0.25, 0.5}, "   EM ICM", -6 * std::log(2.0)},
      {"converge", kPoints, kIcm, 500, 1, -1, {0.25, 0.25, 0.5}},
      {"reach the limit", kPoints, kEm, 2, 0, 2, {0.25, 0.25, 0.5}},
      {"reach the limit", kPoints, kEmIcm, 2, 0, 2, {0.25, 0.25, 0.5}},
      {"reach the limit", kPoints, kIcm, 2, 0, 2, {1.0 / 3, 2.0 / 9, 4.0 / 9}},
      {"EM converges", kGap, kEm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"singular ICM steps are undone", kGap, kIcm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"singular ICM steps are undone", kGap, kEmIcm, 500, 1, 3, {0.25, 0.25, 0.5}},
      {"an undone step reaches the limit",
       kGap,
       kIcm,
       2,
       0,
       1,
       {third, third, third},
       "   ",
       2 * std::log(2 * third) + 2 * std::log(third)},
      {"steps to a negative p are undone", kNegative, kIcm, 4, 0, 2, {0.75, 0.25, 0}},
      {"steps to a negative p are undone",
       kNegative,
       kEmIcm,
       4,
       0,
       3,
       {0.875, 0.125, 0},
       "   EM EM ",
       2 * std::log(0.875)},
      {"a step that lowers l is undone", kDrop, kIcm, 500, 1, 3, {2.0 / 7, 1.0 / 7, 4.0 / 7}},
  };
  for (const EstimateCase& c : cases) {
    SCOPED_TRACE(std::string(data_name(c.data)) + ": " + c.what + " by " + method_name(c.method));
    const DataRows d = data_rows(c.data);
    Fit fit({exact(1, 0, d.w[0]), exact(2, 0, d.w[1]), exact(3, 0, d.w[2])}, quiet);
    ASSERT_EQ(fit.estimate_rc, 0);
    NpmleWorkArea* w = fit.inst->work;
    ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);
    RowTable* cell = w->cells[0][0];
    SampleContext ctx{nullptr, build_sample_rows(w, cell)};
    RowTable* intervals = build_turnbull_intervals(w, cell, ctx.sample_rows);
    ASSERT_NE(intervals, nullptr);
    ASSERT_EQ(w->rowstore->row_count(intervals), 3);
    ASSERT_EQ(map_rows_to_intervals(w, cell, intervals, &ctx), 0);
    ASSERT_EQ(w->rowstore->row_count(ctx.index_table), 3);
    for (int64_t i = 0; i < 3; ++i) {
      double* r = w->rowstore->row_at(ctx.index_table, i);
      r[0] = d.lo[i];
      r[1] = d.hi[i];
    }
    set_method(w->settings, c.method, c.limit);
    SampleEstimate e{};
    SampleFitOptions options;
    options.note_icm_too_few = false;
    options.note_outcome = false;
    options.store_events = false;
    ASSERT_EQ(estimate_npmle(w, &ctx, intervals, &e, options), 0);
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
    if (c.steps != nullptr) check_history(w->report, e.history, c);
    free_sample_estimate_blocks(w, &e);
    if (e.history != nullptr) w->report->drop_table(w->factory, &e.history);
    release_sample_tables(w, &w->cells[0][0], &ctx.sample_rows, &intervals, &ctx);
  }
}

struct RefitCase {
  const char* what;
  Data data;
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
      {"points converge", kPoints, false, kEm, 500, BOOT_REFIT_CONVERGED, 0, 0, {0.25, 0.25, 0.5}},
      {"points converge", kPoints, false, kEmIcm, 500, BOOT_REFIT_CONVERGED, 0, 0, {0.25, 0.25, 0.5}},
      {"points converge", kPoints, false, kIcm, 500, BOOT_REFIT_CONVERGED, 0, 0, {0.25, 0.25, 0.5}},
      {"points reach the limit", kPoints, false, kEm, 2, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 2, {}},
      {"points reach the limit", kPoints, false, kEmIcm, 2, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 2, {}},
      {"points reach the limit", kPoints, false, kIcm, 2, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 2, {}},
      {"gap: EM converges", kGap, false, kEm, 500, BOOT_REFIT_CONVERGED, 0, 0, {0.25, 0.25, 0.5}},
      {"gap: a singular ICM step fails", kGap, false, kIcm, 500, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_SINGULAR, 0, {}},
      {"gap: a singular ICM step fails", kGap, false, kEmIcm, 500, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_SINGULAR, 0, {}},
      {"massless: every step undone", kPoints, true, kEm, 7, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 0, {}},
      {"massless: every step undone", kPoints, true, kIcm, 7, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 0, {}},
      {"massless: every step undone", kPoints, true, kEmIcm, 7, BOOT_REFIT_FAILED, MSG_NPMLE_BOOT_ITER_LIMIT, 0, {}},
      {"negative: steps undone to the limit",
       kNegative,
       false,
       kIcm,
       4,
       BOOT_REFIT_FAILED,
       MSG_NPMLE_BOOT_ITER_LIMIT,
       2,
       {}},
      {"negative: steps undone to the limit",
       kNegative,
       false,
       kEmIcm,
       4,
       BOOT_REFIT_FAILED,
       MSG_NPMLE_BOOT_ITER_LIMIT,
       3,
       {}},
      {"drop: the undone step lowers the limit",
       kDrop,
       false,
       kIcm,
       3,
       BOOT_REFIT_FAILED,
       MSG_NPMLE_BOOT_ITER_LIMIT,
       2,
       {}},
      {"drop: converges after the undone step",
       kDrop,
       false,
       kIcm,
       4,
       BOOT_REFIT_CONVERGED,
       0,
       0,
       {2.0 / 7, 1.0 / 7, 4.0 / 7}},
  };
  Fit fit({exact(1), exact(2), exact(3)}, quiet);
  ASSERT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  // "gap" as its two distinct ranges, each of weight 2.
  const int32_t gap_lo[] = {0, 2}, gap_hi[] = {1, 2};
  const double gap_w[] = {2, 2};
  BootRefitVectors v{};
  ASSERT_TRUE(bootstrap_refit_reserve(w, &v, 3));
  for (const RefitCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " by " + method_name(c.method));
    const DataRows d = data_rows(c.data);
    BootRows rows;
    rows.n = c.data == kGap ? 2 : 3;
    rows.lo = c.data == kGap ? gap_lo : d.lo;
    rows.hi = c.data == kGap ? gap_hi : d.hi;
    rows.w = c.data == kGap ? gap_w : d.w;
    set_method(w->settings, c.method, c.limit);
    BootRefitNote note;
    EXPECT_EQ(bootstrap_refit(w, rows, 3, c.massless, &v, &note), c.rc);
    EXPECT_EQ(note.id, c.note);
    EXPECT_EQ(note.limit, c.note_limit);
    if (c.rc == BOOT_REFIT_CONVERGED) {
      // ICM alone on "points" stops near the NPMLE, not at it.
      const double tol = c.method == kIcm && c.data == kPoints ? 1e-4 : 1e-15;
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(v.p[j], c.p[j], tol) << j;
    }
  }
  bootstrap_refit_free(w, &v);
}

}  // namespace
}  // namespace npmle_test
