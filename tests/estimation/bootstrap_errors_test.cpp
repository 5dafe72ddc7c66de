// Whole bootstrap runs through an estimation instance. On exact failure
// times every resample's NPMLE is the empirical distribution of the units it
// drew, so the test computes each resample's S_j itself from the same
// generator (ran2_reference.h) and checks the variances and
// the percentile bounds against those, and for many resamples against the
// ideal bootstrap variance S(1 - S)/n of the empirical survival function.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "estimation/bootstrap_errors.h"
#include "host/core/session.h"
#include "tests/common/npmle/npmle_fixture.h"
#include "bootstrap_reference.h"
#include "ran2_reference.h"

namespace npmle_test {
namespace {

int32_t g_resamples = 0;
int32_t g_seed = 0;
int32_t g_max_iterations = 500;

// Bootstrap only (no imputation), with the test's B, seed and limit.
void bootstrap_settings(NpmleSettings* s) {
  s->imputation_on = 0;
  s->bootstrap_on = 1;
  s->bootstrap_resamples = g_resamples;
  s->bootstrap_seed = g_seed;
  s->max_iterations = g_max_iterations;
}

struct Run {
  int32_t B, seed;
};
std::unique_ptr<Fit> fit_with(const std::vector<Obs>& obs, Run r, int32_t max_iterations = 500) {
  g_resamples = r.B;
  g_seed = r.seed;
  g_max_iterations = max_iterations;
  return std::make_unique<Fit>(obs, bootstrap_settings);
}

using bootstrap_test::exact_obs;
using bootstrap_test::ExactRow;
using bootstrap_test::kSmall;
using bootstrap_test::reference_resamples;

TEST(BootstrapErrors, ExactTimesMatchResamplesComputedInTheTest) {
  for (int32_t B : {3, 40}) {
    SCOPED_TRACE(B);
    auto fit = fit_with(exact_obs(kSmall), {B, 2024});
    ASSERT_EQ(fit->estimate_rc, 0);
    const SampleEstimate& e = fit->est();
    ASSERT_EQ(e.m, 9);
    EXPECT_EQ(e.boot_requested, B);
    EXPECT_EQ(e.boot_succeeded, B);
    ASSERT_NE(e.boot_var, nullptr);
    const auto S = reference_resamples(kSmall, B, 2024);
    for (int j = 0; j < e.m; ++j) {
      double mean = 0, ss = 0;
      for (const auto& s : S) mean += s[j] / B;
      for (const auto& s : S) ss += (s[j] - mean) * (s[j] - mean);
      EXPECT_NEAR(e.boot_var[j], ss / (B - 1), 1e-13) << "interval " << j;
    }
    // The last interval holds the largest time: S is 0 in every resample.
    EXPECT_NEAR(e.boot_var[e.m - 1], 0, 1e-15);
  }
}

TEST(BootstrapErrors, PercentileBoundsAreTheFifthValuesFromEachEndForHundredResamples) {
  const int32_t B = 100;  // K = max(2.5, 5) = 5
  auto fit = fit_with(exact_obs(kSmall), {B, 31});
  ASSERT_EQ(fit->estimate_rc, 0);
  const SampleEstimate& e = fit->est();
  ASSERT_NE(e.boot_extra1, nullptr);
  ASSERT_NE(e.boot_extra2, nullptr);
  const auto S = reference_resamples(kSmall, B, 31);
  for (int j = 0; j < e.m; ++j) {
    std::vector<double> v;
    for (const auto& s : S) v.push_back(s[j]);
    std::sort(v.begin(), v.end());
    EXPECT_NEAR(e.boot_extra1[j], v[4], 1e-13) << j;
    EXPECT_NEAR(e.boot_extra2[j], v[B - 5], 1e-13) << j;
  }
}

TEST(BootstrapErrors, ManyResamplesGiveTheIdealVarianceOfTheEmpiricalSurvival) {
  // n distinct exact times: the ideal bootstrap variance of the empirical
  // S(t_j) is S(1 - S)/n (binomial). The Monte Carlo error of a variance over
  // B resamples is sqrt((mu4 - sigma^4 (B - 3)/(B - 1)) / B), with mu4 the
  // fourth central moment of Binomial(n, S)/n.
  const int n = 30;
  const int32_t B = 4000;
  std::vector<ExactRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back({static_cast<double>((i * 17) % n + 1), 1});
  auto fit = fit_with(exact_obs(rows), {B, 987654});
  ASSERT_EQ(fit->estimate_rc, 0);
  const SampleEstimate& e = fit->est();
  ASSERT_EQ(e.m, n);
  ASSERT_EQ(e.boot_succeeded, B);
  for (int j = 0; j + 1 < n; ++j) {
    const double S = 1.0 - (j + 1.0) / n;
    const double q = S * (1 - S);
    const double sigma2 = q / n;
    const double mu4 = n * q * (1 + 3.0 * (n - 2) * q) / std::pow(n, 4);
    const double mc_se = std::sqrt((mu4 - sigma2 * sigma2 * (B - 3.0) / (B - 1.0)) / B);
    EXPECT_NEAR(e.boot_var[j], sigma2, 4 * mc_se) << "t = " << j + 1 << ", S = " << S;
  }
}

TEST(BootstrapErrors, ResampleCountEdgeCases) {
  const auto obs = exact_obs(kSmall);
  {
    SCOPED_TRACE("B = 0: nothing drawn, no variances");
    auto fit = fit_with(obs, {0, 5});
    ASSERT_EQ(fit->estimate_rc, 0);
    EXPECT_EQ(fit->est().boot_requested, 0);
    EXPECT_EQ(fit->est().boot_succeeded, 0);
    EXPECT_EQ(fit->est().boot_var, nullptr);
  }
  {
    SCOPED_TRACE("B < 0: a note, no variances");
    auto fit = fit_with(obs, {-3, 5});
    ASSERT_EQ(fit->estimate_rc, 0);
    EXPECT_EQ(fit->est().boot_var, nullptr);
    EXPECT_NE(fit->journal().find("number of bootstrap resamples is negative"), std::string::npos) << fit->journal();
    EXPECT_EQ(fit->worst(), SEV_NOTE);
  }
  {
    SCOPED_TRACE("B = 1: one resample, variance 0");
    auto fit = fit_with(obs, {1, 5});
    const SampleEstimate& e = fit->est();
    EXPECT_EQ(e.boot_succeeded, 1);
    ASSERT_NE(e.boot_var, nullptr);
    for (int j = 0; j < e.m; ++j) EXPECT_EQ(e.boot_var[j], 0.0) << j;
  }
  {
    SCOPED_TRACE("B = 3 < K: the percentile bounds keep their starting values");
    auto fit = fit_with(obs, {3, 5});
    const SampleEstimate& e = fit->est();
    ASSERT_NE(e.boot_extra1, nullptr);
    for (int j = 0; j < e.m; ++j) {
      EXPECT_EQ(e.boot_extra1[j], 1.0);
      EXPECT_EQ(e.boot_extra2[j], 0.0);
    }
  }
}

TEST(BootstrapErrors, NotConvergedSampleSkipsTheBootstrapWithANote) {
  std::vector<Obs> obs = {interval(1, 3), interval(2, 5), interval(4, 8), right(6), left(2.5), interval(3, 7)};
  auto fit = fit_with(obs, {20, 5}, 1);
  ASSERT_EQ(fit->estimate_rc, 0);
  EXPECT_EQ(fit->est().converged, 0);
  EXPECT_EQ(fit->est().boot_var, nullptr);
  EXPECT_NE(fit->journal().find("bootstrap standard errors are not computed"), std::string::npos) << fit->journal();
}

TEST(BootstrapErrors, SeedTheGeneratorCannotUseGivesNoResampleAndNoVariances) {
  // The procedure accepts any positive SEED=; one at or above 2147483399 is
  // outside the generator's range. No resample is drawn from an all-zero
  // buffer: every resample fails and no variances are shown.
  auto fit = fit_with(exact_obs(kSmall), {25, 2147483399});
  ASSERT_EQ(fit->estimate_rc, 0);
  EXPECT_EQ(fit->est().boot_requested, 25);
  EXPECT_EQ(fit->est().boot_succeeded, 0);
  EXPECT_EQ(fit->est().boot_var, nullptr);
}

TEST(BootstrapErrors, ResamplesWithFewerThanThreeIntervalsUseEmSilently) {
  // Three exact times: many resamples hold only one or two of them.
  std::vector<ExactRow> rows = {{1, 1}, {2, 1}, {3, 1}};
  auto fit = fit_with(exact_obs(rows), {60, 77});
  ASSERT_EQ(fit->estimate_rc, 0);
  EXPECT_EQ(fit->est().boot_succeeded, 60);
  EXPECT_EQ(fit->journal().find("fewer than three Turnbull intervals"), std::string::npos) << fit->journal();
  const auto S = reference_resamples(rows, 60, 77);
  int few = 0;
  for (const auto& s : S) few += (s[0] == s[1] || s[1] == s[2] || s[0] == 1.0) ? 1 : 0;
  EXPECT_GT(few, 0);  // the case did occur
}

TEST(BootstrapErrors, EverySampleRestartsTheStream) {
  // The same rows in two groups: both get the same bits; a second instance
  // with the same seed gives them again.
  std::vector<Obs> obs = exact_obs(kSmall, 0);
  for (const Obs& o : exact_obs(kSmall, 1)) obs.push_back(o);
  auto a = fit_with(obs, {30, 99});
  auto b = fit_with(obs, {30, 99});
  ASSERT_EQ(a->estimate_rc, 0);
  const SampleEstimate &g0 = a->est(0), &g1 = a->est(1), &again = b->est(1);
  ASSERT_EQ(g0.m, g1.m);
  ASSERT_NE(g0.boot_var, nullptr);
  EXPECT_EQ(std::memcmp(g0.boot_var, g1.boot_var, sizeof(double) * g0.m), 0);
  EXPECT_EQ(std::memcmp(g1.boot_var, again.boot_var, sizeof(double) * g1.m), 0);
  EXPECT_EQ(std::memcmp(g1.boot_extra1, again.boot_extra1, sizeof(double) * 2 * g1.m), 0);
}

TEST(BootstrapErrors, SampleRowsKeepTheSampleFrequenciesAfterward) {
  // What reads the sample's rows after the bootstrap must see the sample's
  // own frequencies, not a resample's.
  auto fit = fit_with(exact_obs(kSmall), {15, 8});
  NpmleWorkArea* w = fit->inst->work;
  ASSERT_EQ(fit->inst->load_observations(fit->inst), 0);  // the cells again
  MappedSample sample(w, &w->cells[0][0]);
  ASSERT_NE(sample.ctx.sample_rows, nullptr);
  ASSERT_NE(sample.intervals, nullptr);
  ASSERT_EQ(sample.map_rc, 0);
  SampleFitOptions options;
  options.store_events = false;
  ASSERT_EQ(sample.fit(options), 0);
  SampleEstimate& e = sample.e;
  ASSERT_EQ(bootstrap_standard_errors(w, &sample.ctx, *sample.table, sample.intervals, &e), 0);
  EXPECT_EQ(e.boot_succeeded, 15);
  VqRowStore* rs = w->rowstore;
  for (size_t i = 0; i < kSmall.size(); ++i)
    EXPECT_EQ(rs->row_at(sample.ctx.sample_rows, static_cast<int64_t>(i))[0], kSmall[i].w) << "row " << i;
}

TEST(BootstrapErrors, ResamplesThatReachTheLimitFailWithANoteAndAreLeftOut) {
  // The iteration limit set to what the sample itself needed: resamples that
  // need more fail, are counted out of B, and leave the rest's variances.
  const std::vector<Obs> rows = grid_rows(300);
  auto free_run = fit_with(rows, {1, 11}, 5000);
  ASSERT_EQ(free_run->est().converged, 1);
  const int32_t needed = free_run->est().iterations;
  auto fit = fit_with(rows, {30, 11}, needed);
  ASSERT_EQ(fit->est().converged, 1);
  const SampleEstimate& e = fit->est();
  EXPECT_EQ(e.boot_requested, 30);
  EXPECT_LT(e.boot_succeeded, 30);
  EXPECT_GT(e.boot_succeeded, 1);
  EXPECT_NE(e.boot_var, nullptr);
  EXPECT_NE(fit->journal().find("A bootstrap resample reached the maximum number of iterations"), std::string::npos)
      << fit->journal();
  EXPECT_EQ(fit->worst(), SEV_NOTE);  // notes only: the step's code is not raised
}

TEST(BootstrapErrors, OneThreadAndManyGiveTheSameBits) {
  const std::vector<Obs> rows = grid_rows(12000);
  halvex::option_set("CPUCOUNT", "1");
  auto one = fit_with(rows, {4, 4242}, 5000);
  halvex::option_set("CPUCOUNT", "32");
  auto many = fit_with(rows, {4, 4242}, 5000);
  halvex::option_set("CPUCOUNT", "1");
  ASSERT_EQ(one->estimate_rc, 0);
  ASSERT_EQ(many->estimate_rc, 0);
  const SampleEstimate &a = one->est(), &b = many->est();
  ASSERT_EQ(a.m, b.m);
  ASSERT_GT(a.m, 500);
  ASSERT_EQ(a.boot_succeeded, 4) << one->journal();
  EXPECT_EQ(b.boot_succeeded, 4);
  ASSERT_NE(a.boot_var, nullptr);
  ASSERT_NE(b.boot_var, nullptr);
  EXPECT_EQ(std::memcmp(a.boot_var, b.boot_var, sizeof(double) * a.m), 0);
  EXPECT_EQ(std::memcmp(a.boot_extra1, b.boot_extra1, sizeof(double) * 2 * a.m), 0);
  // The variances are not all zero: the resamples differ.
  double most = 0;
  for (int j = 0; j < a.m; ++j) most = std::max(most, a.boot_var[j]);
  EXPECT_GT(most, 0);
}

// The resamples run as items on the row store's threads, in jobs of at
// least 64 (here forced to 64 by the smallest batch bytes): with 8 and 32
// threads, several jobs, and lanes that each take many resamples, every
// variance and bound is still the one of the resamples drawn in order.
TEST(BootstrapErrors, ManyThreadsAndSeveralJobsMatchResamplesComputedInTheTest) {
  const int32_t B = 150;  // jobs of 64, 64 and 22; K = max(3.75, 5) = 5
  const auto S = reference_resamples(kSmall, B, 77);
  bootstrap_set_batch_bytes(1);
  for (const char* cpus : {"8", "32"}) {
    SCOPED_TRACE(cpus);
    halvex::option_set("CPUCOUNT", cpus);
    auto fit = fit_with(exact_obs(kSmall), {B, 77});
    ASSERT_EQ(fit->estimate_rc, 0);
    const SampleEstimate& e = fit->est();
    ASSERT_EQ(e.m, 9);
    ASSERT_EQ(e.boot_succeeded, B);
    ASSERT_NE(e.boot_var, nullptr);
    for (int j = 0; j < e.m; ++j) {
      double mean = 0, ss = 0;
      for (const auto& s : S) mean += s[j] / B;
      for (const auto& s : S) ss += (s[j] - mean) * (s[j] - mean);
      EXPECT_NEAR(e.boot_var[j], ss / (B - 1), 1e-13) << "interval " << j;
      std::vector<double> v;
      for (const auto& s : S) v.push_back(s[j]);
      std::sort(v.begin(), v.end());
      EXPECT_NEAR(e.boot_extra1[j], v[4], 1e-13) << j;
      EXPECT_NEAR(e.boot_extra2[j], v[B - 5], 1e-13) << j;
    }
  }
  halvex::option_set("CPUCOUNT", "1");
  bootstrap_set_batch_bytes(0);
}

// Interval-censored resamples (refits of hundreds of EM / ICM steps, each
// on its own intervals) in several jobs: the same bits for 1, 8 and 32
// threads.
TEST(BootstrapErrors, OneEightAndThirtyTwoThreadsGiveTheSameBitsOverSeveralJobs) {
  const std::vector<Obs> rows = grid_rows(2000);
  bootstrap_set_batch_bytes(1);
  std::vector<std::unique_ptr<Fit>> fits;
  for (const char* cpus : {"1", "8", "32"}) {
    halvex::option_set("CPUCOUNT", cpus);
    fits.push_back(fit_with(rows, {140, 5150}, 5000));
  }
  halvex::option_set("CPUCOUNT", "1");
  bootstrap_set_batch_bytes(0);
  const SampleEstimate& a = fits[0]->est();
  ASSERT_EQ(fits[0]->estimate_rc, 0);
  ASSERT_GT(a.m, 100);
  ASSERT_GT(a.boot_succeeded, 100) << fits[0]->journal();
  ASSERT_NE(a.boot_var, nullptr);
  for (size_t k = 1; k < fits.size(); ++k) {
    SCOPED_TRACE(k);
    const SampleEstimate& b = fits[k]->est();
    ASSERT_EQ(b.m, a.m);
    EXPECT_EQ(b.boot_succeeded, a.boot_succeeded);
    ASSERT_NE(b.boot_var, nullptr);
    EXPECT_EQ(std::memcmp(a.boot_var, b.boot_var, sizeof(double) * a.m), 0);
    EXPECT_EQ(std::memcmp(a.boot_extra1, b.boot_extra1, sizeof(double) * 2 * a.m), 0);
    EXPECT_EQ(fits[k]->journal(), fits[0]->journal());
  }
}

}  // namespace
}  // namespace npmle_test
