// NPMLE cases whose answers are known by hand, the imputation variance in the
// uncensored case, and the messages and results of bad input.
#include <cmath>
#include <set>

#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

int g_method_em = 1, g_method_icm = 1;
void emicm_tight(NpmleSettings* s) {
  s->use_em = g_method_em;
  s->use_icm = g_method_icm;
  s->tol_loglike = 1e-13;
  s->max_iterations = 100000;
  s->imputation_on = 0;
}

// Current status data: monitoring times 1..6 with status 1,0,1,0,0,1. The
// NPMLE of F at the monitoring times is the isotonic regression of the
// status: 1,0,1,0,0 pool to 0.4 and the last stays 1, so the Turnbull
// intervals (-inf,1], (2,3], (5,6] carry 0.4, 0 and 0.6.
TEST(NpmleCases, CurrentStatusIsIsotonicRegression) {
  std::vector<Obs> obs = {left(1), right(2), left(3), right(4), right(5), left(6)};
  for (auto [em, icm] : {std::pair{1, 0}, {0, 1}, {1, 1}}) {
    g_method_em = em;
    g_method_icm = icm;
    Fit fit(obs, emicm_tight);
    ASSERT_EQ(fit.estimate_rc, 0);
    const SampleEstimate& e = fit.est();
    ASSERT_EQ(e.m, 3);
    const double want_surv[3] = {0.6, 0.6, 0.0};
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(e.surv[j], want_surv[j], 1e-7) << em << icm << " j=" << j;
    EXPECT_EQ(e.converged, 1);
    EXPECT_EQ(e.kkt_ok, 1);
  }
  g_method_em = g_method_icm = 1;
}

void imputation_on(NpmleSettings* s) {
  s->imputation_on = 1;
  s->imputations = 50;
  s->seed = 4242;
}

// Exact, uncensored times: every imputation reproduces the data, so the
// variance is Greenwood's, which for uncensored data is S(1-S)/N.
TEST(NpmleCases, ImputationVarianceIsGreenwoodWithoutCensoring) {
  std::vector<Obs> obs = {exact(1), exact(2), exact(2, 0, 3), exact(3), exact(5), exact(8, 0, 2), exact(9)};
  const double N = 10;
  Fit fit(obs, imputation_on);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  ASSERT_EQ(e.m, 6);
  ASSERT_NE(e.imp_var, nullptr);
  const double counts[6] = {1, 4, 1, 1, 2, 1};
  double S = 1;
  for (int j = 0; j < 6; ++j) {
    S -= counts[j] / N;
    EXPECT_NEAR(e.surv[j], S, 1e-9);
    const double want = S * (1 - S) / N;
    EXPECT_NEAR(e.imp_var[j], want, 1e-12 * want + 1e-15) << j;
  }
  // Expected events and numbers at risk follow the data.
  EXPECT_NEAR(e.events[1], 4, 1e-9);
  EXPECT_NEAR(e.at_risk[1], 9, 1e-9);
  EXPECT_NEAR(e.hazard_ratio[1], 4.0 / 9, 1e-9);
}

TEST(NpmleCases, TwoIntervalsUseEmWithANote) {
  Fit fit({exact(1), exact(2), right(1.5)});
  ASSERT_EQ(fit.estimate_rc, 0);
  EXPECT_NE(fit.journal().find("fewer than three Turnbull intervals"), std::string::npos);
  EXPECT_EQ(fit.est().m, 2);
}

void no_iterations(NpmleSettings* s) {
  s->max_iterations = 0;
  s->imputation_on = 1;
}

TEST(NpmleCases, ZeroIterationsKeepsStartingValues) {
  Fit fit({exact(1), exact(2), exact(3), exact(4)}, no_iterations);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  EXPECT_EQ(e.converged, 0);
  EXPECT_EQ(e.iterations, 0);
  EXPECT_EQ(fit.worst(), SEV_WARNING);
  EXPECT_NE(fit.journal().find("maximum number of iterations (0)"), std::string::npos);
  EXPECT_NE(fit.journal().find("imputation standard errors are not computed"), std::string::npos);
  for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(e.prob[j], 0.25);
}

void zero_tolerance(NpmleSettings* s) {
  s->tol_loglike = 0;
  s->max_iterations = 200;
  s->imputation_on = 0;
}

// Tolerance 0 never converges by the change test: the fit stops at the
// limit, with finite estimates and no hang.
TEST(NpmleCases, ZeroToleranceStopsAtTheLimit) {
  Fit fit(cosmesis_obs(0), zero_tolerance);
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  EXPECT_EQ(e.converged, 0);
  for (int j = 0; j < e.m; ++j) EXPECT_TRUE(std::isfinite(e.surv[j]));
}

TEST(NpmleCases, AllRightCensoredGivesOneUnboundedInterval) {
  Fit fit({right(1), right(2), right(3)});
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  ASSERT_EQ(e.m, 1);
  EXPECT_EQ(e.right_ends[0], DBL_MAX);
  EXPECT_DOUBLE_EQ(e.prob[0], 1.0);
  EXPECT_EQ(e.converged, 1);
}

// Weights below 1 count no frequency unit; a cell with only such rows has
// nothing to estimate and is reported, not estimated.
TEST(NpmleCases, WeightsBelowOneAreNotCounted) {
  Fit fit({exact(1, 0, 0.4), exact(2, 0, 2.7), exact(3), exact(1, 1, 0.5)});
  ASSERT_EQ(fit.estimate_rc, 0);
  ASSERT_EQ(fit.inst->results->samples, 2);
  const SampleEstimate& e = fit.est(0);
  EXPECT_EQ(e.m, 2);  // 1 carries no unit: intervals [2,2] and [3,3]
  EXPECT_NEAR(e.prob[0], 2.0 / 3, 1e-9);
  EXPECT_NE(fit.journal().find("could not be computed for this sample"), std::string::npos);
}

// A row whose shifted ends cross (here reversed times) covers no interval;
// it must not make every step fail.
TEST(NpmleCases, CrossedEndsDoNotStallTheFit) {
  Fit fit({interval(5, 3), exact(1), exact(2), exact(4)});
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  EXPECT_EQ(e.converged, 1) << fit.journal();
  ASSERT_EQ(e.m, 3);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(e.prob[j], 1.0 / 3, 1e-9);
}

// A short interval far from zero, whose relative shifts would cross, keeps
// its own ends.
TEST(NpmleCases, ShortIntervalFarFromZeroKeepsItsEnds) {
  Fit fit({interval(1000, 1000 + 1e-11), exact(1)});
  ASSERT_EQ(fit.estimate_rc, 0);
  const SampleEstimate& e = fit.est();
  EXPECT_EQ(e.converged, 1);
  ASSERT_EQ(e.m, 2);
  EXPECT_NEAR(e.prob[1], 0.5, 1e-9);
}

// An interval-coded row with equal times is a failure observed at that time:
// with the exact times beside it the NPMLE is the empirical distribution of
// the frequency units (2 of 3 at time 3, 1 of 3 at time 1). Before, the row
// opened a Turnbull interval that nothing closed and fell out of the fit.
TEST(NpmleCases, IntervalWithEqualEndsIsAPointObservation) {
  struct Case {
    std::vector<Obs> obs;
    std::vector<double> times, probs;
  };
  const Case cases[] = {
      {{interval(3, 3), exact(1), exact(5)}, {1, 3, 5}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {{interval(3, 3, 0, 2), exact(1)}, {1, 3}, {1.0 / 3, 2.0 / 3}},
  };
  for (const Case& c : cases) {
    Fit fit(c.obs);
    ASSERT_EQ(fit.estimate_rc, 0);
    const SampleEstimate& e = fit.est();
    ASSERT_EQ(e.m, static_cast<int>(c.times.size())) << fit.journal();
    EXPECT_EQ(e.converged, 1);
    for (int j = 0; j < e.m; ++j) {
      EXPECT_EQ(e.left_ends[j], c.times[j]);
      EXPECT_EQ(e.right_ends[j], c.times[j]);
      EXPECT_NEAR(e.prob[j], c.probs[j], 1e-9);
    }
  }
}

TEST(NpmleCases, NoRowsIsAnError) {
  Fit fit({});
  ASSERT_NE(fit.inst, nullptr);
  EXPECT_EQ(fit.load_rc, -1);
  EXPECT_EQ(fit.worst(), SEV_ERROR);
  EXPECT_NE(fit.journal().find("no valid observations"), std::string::npos);
}

TEST(NpmleCases, DesignKindsAndEmptyCells) {
  Obs a = exact(1), b = exact(2), c = exact(3);
  a.stratum = 0;
  b.stratum = 1;
  b.group = 1;
  c.stratum = 1;
  Fit fit({a, b, c});
  ASSERT_EQ(fit.load_rc, 0);
  NpmleSettings s;
  fit.inst->get_settings(fit.inst, &s);
  EXPECT_EQ(s.design_kind, DESIGN_STRATIFIED);
  EXPECT_EQ(s.test_state, TEST_EMPTY_CELL);  // group 1 is empty in stratum 0
  EXPECT_EQ(s.pooled_count, 2);
  EXPECT_NE(fit.journal().find(" has no observations in "), std::string::npos);
}

TEST(NpmleInstanceLife, StatusAndDefaults) {
  Fit fit({exact(1), exact(2), exact(3)});
  NpmleSettings s;
  fit.inst->get_settings(fit.inst, &s);
  EXPECT_EQ(s.imputations, 1000);
  EXPECT_EQ(s.max_iterations, 500);
  EXPECT_EQ(s.tol_loglike, 1e-10);
  EXPECT_EQ(s.use_em, 1);
  EXPECT_EQ(s.use_icm, 1);
  EXPECT_EQ(fit.worst(), SEV_NOTE);
  s.use_defaults = 0;
  EXPECT_EQ(fit.inst->reset(fit.inst, &s), 0);
  EXPECT_EQ(fit.worst(), SEV_NOTE);
  EXPECT_EQ(fit.inst->results->estimates, nullptr);
  EXPECT_EQ(fit.inst->reset(fit.inst, nullptr), 1);
  // Creation without rows under use_defaults is refused.
  NpmleSettings none{};
  none.use_defaults = 1;
  EXPECT_EQ(fit.ext->instance_create(&none), nullptr);
  EXPECT_EQ(fit.ext->instance_create(nullptr), nullptr);
}

// Row tables alive in the instance's row store, counted by wrapping its
// create and release operations.
struct TableCount {
  static inline int64_t live = 0;
  static inline RowTable* (*create)(VqRowStore*, const RowTableDesc*) = nullptr;
  static inline void (*release)(RowTable**) = nullptr;
  static RowTable* counted_create(VqRowStore* s, const RowTableDesc* d) {
    RowTable* t = create(s, d);
    if (t != nullptr) ++live;
    return t;
  }
  static void counted_release(RowTable** t) {
    if (t != nullptr && *t != nullptr) --live;
    release(t);
  }
  explicit TableCount(VqRowStore* s) {
    live = 0;
    create = s->create_table, release = s->release_table;
    s->create_table = counted_create, s->release_table = counted_release;
  }
};

TEST(NpmleInstanceLife, LaterByGroupsLeaveNoTablesBehind) {
  // Two strata and two groups with group 1 empty in stratum 0: the empty
  // cell is never estimated. Every reset must give back all the tables of
  // the load before it, so the count after each reset stays where the
  // first reset put it, however many BY groups follow.
  Obs a = exact(1), b = exact(2), c = exact(3), d = exact(4);
  b.stratum = 1, b.group = 1;
  c.stratum = 1, d.stratum = 1;
  Fit fit({a, b, c, d});
  ASSERT_EQ(fit.estimate_rc, 0);
  TableCount count(fit.inst->work->rowstore);
  NpmleSettings s{};
  fit.inst->get_settings(fit.inst, &s);
  ASSERT_EQ(fit.inst->reset(fit.inst, &s), 0);
  const int64_t after_first_reset = TableCount::live;
  EXPECT_LT(after_first_reset, 0);  // the first load's tables went back
  for (int by_group = 0; by_group < 5; ++by_group) {
    ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);
    ASSERT_EQ(fit.inst->estimate(fit.inst, fit.inst->results), 0);
    fit.inst->get_settings(fit.inst, &s);
    ASSERT_EQ(fit.inst->reset(fit.inst, &s), 0);
    EXPECT_EQ(TableCount::live, after_first_reset) << "after BY group " << by_group + 2;
  }
  // The last load's tables go with the instance.
  ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);
  ASSERT_EQ(fit.inst->estimate(fit.inst, fit.inst->results), 0);
  fit.inst->destroy(fit.inst);
  fit.inst = nullptr;
  EXPECT_EQ(TableCount::live, after_first_reset);
}

// The rows held by the tables a load creates, counted by wrapping the
// store's create and release operations.
struct LoadedRows {
  static inline std::set<RowTable*> live;
  static inline RowTable* (*create)(VqRowStore*, const RowTableDesc*) = nullptr;
  static inline void (*release)(RowTable**) = nullptr;
  static RowTable* counted_create(VqRowStore* s, const RowTableDesc* d) {
    RowTable* t = create(s, d);
    if (t != nullptr) live.insert(t);
    return t;
  }
  static void counted_release(RowTable** t) {
    if (t != nullptr) live.erase(*t);
    release(t);
  }
  VqRowStore* store;
  explicit LoadedRows(VqRowStore* s) : store(s) {
    live.clear();
    create = s->create_table, release = s->release_table;
    s->create_table = counted_create, s->release_table = counted_release;
  }
  ~LoadedRows() { store->create_table = create, store->release_table = release; }
  int64_t rows() const {
    int64_t n = 0;
    for (RowTable* t : live) n += store->row_count(t);
    return n;
  }
};

TEST(NpmleInstanceLife, SingleCellHoldsItsRowsOnce) {
  // A single cell is its own pooled sample: its rows are stored once. With
  // two groups the pooled table of the test holds them a second time.
  struct Case {
    const char* name;
    int groups;
    int64_t rows_per_row;
  };
  for (const Case& c : {Case{"single cell", 1, 1}, Case{"two groups", 2, 2}}) {
    std::vector<Obs> obs;
    for (int i = 0; i < 40; ++i) obs.push_back(interval(i, i + 2.5, i % c.groups));
    Fit fit(obs);
    ASSERT_EQ(fit.estimate_rc, 0) << c.name;
    NpmleSettings s{};
    fit.inst->get_settings(fit.inst, &s);
    ASSERT_EQ(fit.inst->reset(fit.inst, &s), 0);
    LoadedRows count(fit.inst->work->rowstore);
    ASSERT_EQ(fit.inst->load_observations(fit.inst), 0) << c.name;
    EXPECT_EQ(count.rows(), c.rows_per_row * 40) << c.name;
    // The estimate runs as before on what was loaded.
    ASSERT_EQ(fit.inst->estimate(fit.inst, fit.inst->results), 0) << c.name;
    EXPECT_EQ(fit.est().converged, 1) << c.name;
  }
}

}  // namespace
}  // namespace npmle_test
