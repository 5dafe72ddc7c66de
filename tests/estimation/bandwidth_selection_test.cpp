// Cross-validated likelihood bandwidth selection, checked against a brute
// force written here: for uncensored data the refit without one unit is the
// empirical distribution of the others (kernel weights 1/(n-1), 1/(n-2),
// ..., 1 at the remaining times), its smoothed hazard is evaluated on the
// grid, integrated as a piecewise-constant hazard, and each left-out time
// is scored by log h - Lambda.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ran2_reference.h"
#include "estimation/npmle_internal.h"
#include "tests/common/npmle/npmle_fixture.h"
#include "hostif/missing_value.h"
#include "support/portable/smoothed_hazard.h"
#include "support/portable/smoothing_kernels.h"

namespace npmle_test {
namespace {

const std::vector<double> kTimes = {11.0, 11.7, 12.1, 12.9, 13.4, 14.0, 14.6, 15.5};

HazardOptions g_opt;
std::vector<double> g_list;
int32_t g_mode = BANDWIDTH_GIVEN, g_loo = 1, g_folds = 5, g_converge = 1;

void hazard_settings(NpmleSettings* s) {
  s->imputation_on = 0;
  s->tol_loglike = 1e-12;
  s->max_iterations = g_converge ? 10000 : 1;
  s->hazard = &g_opt;
  s->bandwidth_mode = g_mode;
  s->leave_one_out = g_loo;
  s->cv_subsamples = g_folds;
}

void reset_options(BandwidthMode mode, int32_t grid_points, int32_t cv_grid_points) {
  g_opt = HazardOptions{};
  g_opt.grid_points = grid_points;
  g_opt.cv_grid_points = cv_grid_points;
  g_opt.kernel = KERNEL_EPANECHNIKOV;
  g_opt.range_lower = ordinary_missing();
  g_mode = mode;
  g_loo = 1;
  g_folds = 5;
  g_converge = 1;
}

// A criterion equals the brute force's, missing included.
void expect_same_criterion(double got, double want, const char* what, double b) {
  if (is_host_missing(want)) {
    EXPECT_TRUE(is_host_missing(got)) << what << " b=" << b;
  } else {
    EXPECT_NEAR(got, want, 1e-7) << what << " b=" << b;
  }
}

// Brute-force leave-one-out criterion of bandwidth b for distinct exact times.
double brute_criterion(const std::vector<double>& t, double b, int32_t G) {
  const double lo = t.front(), hi = t.back(), span = hi - lo;
  const double upper = hi + 1.110223024625157e-13;
  const double lower = std::max(lo - span / 2, 0.0);
  const double step = (upper - lower) / G;
  const SmoothingKernel* k = smoothing_kernel(KERNEL_EPANECHNIKOV);
  double total = 0;
  for (size_t u = 0; u < t.size(); ++u) {
    std::vector<double> c, w;
    for (size_t i = 0; i < t.size(); ++i)
      if (i != u) c.push_back(t[i]);
    for (size_t i = 0; i < c.size(); ++i) w.push_back(1.0 / double(c.size() - i));
    HazardOptions o{};
    o.kernel = KERNEL_EPANECHNIKOV;
    o.kernel_fn = k->kernel_fn;
    o.boundary_coef = k->boundary_coef;
    o.curve_points = int32_t(c.size());
    o.centres = c.data();
    o.weights = w.data();
    o.curve_upper = upper;
    const int cell = int(std::floor((t[u] - lower) / step));
    double Lambda = 0;
    for (int i = 0; i < cell; ++i) Lambda += smoothed_hazard_at(lower + i * step, b, &o) * step;
    const double h = smoothed_hazard_at(lower + cell * step, b, &o);
    if (!(h > 0)) return ordinary_missing();
    Lambda += (t[u] - lower - cell * step) * h;
    total += std::log(h) - Lambda;
  }
  return total;
}

std::vector<Obs> exact_obs() {
  std::vector<Obs> obs;
  for (double t : kTimes) obs.push_back(exact(t));
  return obs;
}

TEST(BandwidthSelection, ListedBandwidthsMatchTheBruteForce) {
  reset_options(BANDWIDTH_LIST, 40, 51);
  g_list = {1.5, 2.0, 2.5, 3.0, 4.0};
  g_opt.bandwidths = g_list.data();
  g_opt.bandwidth_count = int32_t(g_list.size());
  Fit fit(exact_obs(), hazard_settings);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  ASSERT_EQ(e.candidates, 5);
  double best = -1e300, best_b = 0;
  for (int k = 0; k < 5; ++k) {
    const double want = brute_criterion(kTimes, g_list[k], 40);
    EXPECT_EQ(e.candidate_values[k], g_list[k]);
    expect_same_criterion(e.criteria[k], want, "list", g_list[k]);
    if (!is_host_missing(want) && want > best) best = want, best_b = g_list[k];
  }
  ASSERT_GT(best, -1e300) << "no listed bandwidth has a criterion";
  EXPECT_EQ(e.selection_done, 1);
  EXPECT_EQ(e.bandwidth, best_b);
  EXPECT_NEAR(e.best_criterion, -best, 1e-7);
}

// On [3.6, 6.4] the criterion of these data has one maximum (near 4.1).
TEST(BandwidthSelection, RangeGridThenBrentFindsTheBruteForceOptimum) {
  reset_options(BANDWIDTH_RANGE, 0, 7);  // grid_points 0: the default 101
  g_opt.range_lower = 3.6;
  g_opt.range_upper = 6.4;
  Fit fit(exact_obs(), hazard_settings);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  ASSERT_EQ(e.candidates, 7);
  for (int k = 0; k < 7; ++k) {
    const double b = 3.6 + k * (6.4 - 3.6) / 6;
    EXPECT_NEAR(e.candidate_values[k], b, 1e-12);
    expect_same_criterion(e.criteria[k], brute_criterion(kTimes, b, 101), "range", b);
  }
  // Brute force over a fine grid of the range.
  double best = -1e300, best_b = 0;
  for (double b = 3.6; b <= 6.4 + 1e-12; b += 0.001) {
    const double c = brute_criterion(kTimes, b, 101);
    if (!is_host_missing(c) && c > best) best = c, best_b = b;
  }
  ASSERT_EQ(e.selection_done, 1);
  EXPECT_NEAR(e.bandwidth, best_b, 0.03 * best_b);
  EXPECT_NEAR(-e.best_criterion, brute_criterion(kTimes, e.bandwidth, 101), 1e-7);
  EXPECT_GE(-e.best_criterion, best - 1e-4 * std::fabs(best));
}

// Bandwidths below 1.8 have no criterion for these data (a left-out time
// meets a hazard of 0). The minimiser treats them as the worst value and
// ends where the criterion exists, not at a bandwidth without one.
TEST(BandwidthSelection, MinimiserStaysAwayFromBandwidthsWithoutCriterion) {
  reset_options(BANDWIDTH_RANGE, 0, 8);
  g_opt.range_lower = 0.5;
  g_opt.range_upper = 4.0;
  Fit fit(exact_obs(), hazard_settings);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  EXPECT_TRUE(is_host_missing(e.criteria[0]));
  ASSERT_EQ(e.selection_done, 1);
  EXPECT_GE(e.bandwidth, 1.8);
  const double want = brute_criterion(kTimes, e.bandwidth, 101);
  ASSERT_FALSE(is_host_missing(want));
  EXPECT_NEAR(-e.best_criterion, want, 1e-7);
}

TEST(BandwidthSelection, AutomaticCandidatesRunFromATenthToAQuarterOfTheSpan) {
  // The largest observation is right-censored: the last interval is
  // unbounded and the range ends 10% beyond its left end.
  reset_options(BANDWIDTH_AUTO, 0, 5);
  std::vector<Obs> obs = exact_obs();
  obs.push_back(right(16.0));
  Fit fit(obs, hazard_settings);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  const double span = 16.0 * 1.1 - 11.0;
  ASSERT_EQ(e.candidates, 5);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(e.candidate_values[k], span / 10 + k * (span / 4 - span / 10) / 4, 1e-9);
}

TEST(BandwidthSelection, NoSelectableBandwidth) {
  // Bandwidths far below the gaps: the left-out times meet no centre, the
  // hazard there is 0, every criterion is missing.
  reset_options(BANDWIDTH_LIST, 200, 51);
  g_list = {0.01, 0.02};
  g_opt.bandwidths = g_list.data();
  g_opt.bandwidth_count = 2;
  Fit fit(exact_obs(), hazard_settings);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  EXPECT_EQ(e.selection_done, 0);
  EXPECT_TRUE(is_host_missing(e.criteria[0]));
  EXPECT_TRUE(is_host_missing(e.criteria[1]));
  EXPECT_EQ(e.bandwidth, 0.0);
  // The warning says why: both bandwidths lack a criterion because the
  // smoothed hazard is 0 at every left-out time (no other time lies within
  // 0.02 of it), so all 8 units lack a positive likelihood; no refit lacks
  // a hazard.
  EXPECT_NE(fit.journal().find("No bandwidth could be selected for the smoothed hazard. Bandwidths tried: 2; without "
                               "a cross-validated likelihood: 2 (0 where a cross-validation refit has no smoothed "
                               "hazard, 2 where some frequency units have no positive likelihood). Frequency units "
                               "without a positive likelihood under any bandwidth tried: 8 of 8."),
            std::string::npos)
      << fit.journal();
}

// The warning counts the units without a positive likelihood under every
// bandwidth tried, the search's as well as the grid's. RANGE 0.62 to 0.88
// with one grid bandwidth, 0.62; the search starts at the middle, 0.75.
// Nearest other time of each (leave-one-out): 11.0 is 0.7 from 11.7, 15.5
// is 0.9 from 14.6, every other time within 0.6 of one. So 11.0 and 15.5
// have no hazard under 0.62, and 15.5 none under any bandwidth of the range:
// no bandwidth can be selected, and 1 unit (not 2) never had a likelihood.
TEST(BandwidthSelection, NoSelectionCountsUnitsAfterTheSearch) {
  reset_options(BANDWIDTH_RANGE, 2000, 1);
  g_opt.range_lower = 0.62;
  g_opt.range_upper = 0.88;
  Fit fit(exact_obs(), hazard_settings);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  EXPECT_EQ(e.selection_done, 0);
  ASSERT_EQ(e.candidates, 1);
  EXPECT_TRUE(is_host_missing(e.criteria[0]));
  EXPECT_NE(fit.journal().find("Frequency units without a positive likelihood under any bandwidth tried: 1 of 8."),
            std::string::npos)
      << fit.journal();
}

TEST(BandwidthSelection, FewerUnitsThanFolds) {
  reset_options(BANDWIDTH_AUTO, 0, 5);
  g_loo = 0;
  g_folds = 9;  // 8 units
  Fit fit(exact_obs(), hazard_settings);
  ASSERT_EQ(fit.estimate_rc, 0);
  EXPECT_EQ(fit.est().selection_done, 0);
  EXPECT_EQ(fit.est().candidates, 0);
  // A warning that names the counts: the curve's hazard is dropped, the
  // estimate stands.
  EXPECT_NE(fit.journal().find("fewer frequency units (8) than cross-validation subsamples (CVFOLD=9)"),
            std::string::npos)
      << fit.journal();
  EXPECT_EQ(fit.worst(), SEV_WARNING);
}

// Random folds: every refit leaves out a fold, with frequencies above 1
// split unit by unit; the selection is repeatable for one seed.
TEST(BandwidthSelection, RandomFoldsAreRepeatable) {
  reset_options(BANDWIDTH_RANGE, 50, 4);
  g_loo = 0;
  g_folds = 3;
  g_opt.range_lower = 1.5;
  g_opt.range_upper = 3.0;
  std::vector<Obs> obs = exact_obs();
  obs.push_back(interval(12.0, 13.0, 0, 3));
  obs.push_back(right(14.2, 0, 2));
  Fit a(obs, hazard_settings), b(obs, hazard_settings);
  ASSERT_EQ(a.estimate_rc, 0);
  ASSERT_EQ(a.est().selection_done, 1) << a.journal();
  EXPECT_EQ(a.est().bandwidth, b.est().bandwidth);
  EXPECT_EQ(a.est().best_criterion, b.est().best_criterion);
  EXPECT_GE(a.est().bandwidth, 1.5);
  EXPECT_LE(a.est().bandwidth, 3.0);
}

// The fold draws advance the imputation stream by N (8 units) with random
// folds and with leave-one-out alike: the next draw of the stream after the
// estimate is the generator's ninth from the seed.
void seeded_hazard_settings(NpmleSettings* s) {
  hazard_settings(s);
  s->seed = 4711;
}

TEST(BandwidthSelection, FoldDrawsAdvanceTheImputationStreamByN) {
  for (int32_t loo : {1, 0}) {
    reset_options(BANDWIDTH_LIST, 40, 51);
    g_list = {2.0, 3.0};
    g_opt.bandwidths = g_list.data();
    g_opt.bandwidth_count = 2;
    g_loo = loo;
    g_folds = 4;
    Fit fit(exact_obs(), seeded_hazard_settings);
    ASSERT_EQ(fit.estimate_rc, 0);
    ASSERT_EQ(fit.est().selection_done, 1) << fit.journal();
    RngState* rng = fit.inst->work->rng_impute;
    ASSERT_NE(rng, nullptr) << "leave_one_out " << loo;
    double next = 0;
    ASSERT_EQ(rng_uniforms(rng, 1, &next), 0);
    bootstrap_test::Ran2Reference ref(4711);
    double want = 0;
    for (int i = 0; i < 9; ++i) want = ref.next();
    EXPECT_EQ(next, want) << "leave_one_out " << loo;
  }
}

// Two units in two random folds: with a seed that puts both into one fold,
// that fold's refit has no unit left and fails. The folds are refitted
// several at once, yet the failure is reported once, as the refits one
// after another report it, whether it is the first fold or the last.
TEST(BandwidthSelection, AFoldHoldingEveryUnitFailsTheSelectionOnce) {
  for (int want_fold : {0, 1}) {
    int32_t seed = 0;
    for (int32_t s = 1; s < 1000 && seed == 0; ++s) {
      bootstrap_test::Ran2Reference ref(s);
      const int f0 = ref.next() < 0.5 ? 0 : 1, f1 = ref.next() < 0.5 ? 0 : 1;
      if (f0 == want_fold && f1 == want_fold) seed = s;
    }
    ASSERT_NE(seed, 0);
    reset_options(BANDWIDTH_LIST, 40, 51);
    g_list = {2.0, 3.0};
    g_opt.bandwidths = g_list.data();
    g_opt.bandwidth_count = 2;
    g_loo = 0;
    g_folds = 2;
    static int32_t s_seed;
    s_seed = seed;
    Fit fit({exact(11.0), exact(13.0)}, [](NpmleSettings* s) {
      hazard_settings(s);
      s->seed = s_seed;
    });
    ASSERT_EQ(fit.estimate_rc, 0);
    const std::string log = fit.journal();
    const std::string failed = "the cross-validation refit without subsample " + std::to_string(want_fold + 1) +
                               " of 2 failed (0 of the 2 frequency units were left to fit).";
    const size_t at = log.find(failed);
    ASSERT_NE(at, std::string::npos) << "fold " << want_fold << ": " << log;
    EXPECT_EQ(log.find(failed, at + 1), std::string::npos) << "reported twice: " << log;
    EXPECT_EQ(fit.est().selection_done, 0);
    EXPECT_EQ(fit.worst(), SEV_WARNING);
  }
}

TEST(BandwidthSelection, NotConvergedSkipsTheSelection) {
  reset_options(BANDWIDTH_AUTO, 0, 5);
  g_converge = 0;
  std::vector<Obs> obs = {interval(0, 2), interval(1, 3), interval(2, 5), left(1.5), right(2.5), interval(0.5, 4)};
  Fit fit(obs, hazard_settings);
  ASSERT_EQ(fit.estimate_rc, 0);
  ASSERT_EQ(fit.est().converged, 0);
  EXPECT_EQ(fit.est().selection_done, 0);
  EXPECT_NE(fit.journal().find("did not converge"), std::string::npos) << fit.journal();
}

}  // namespace
}  // namespace npmle_test
