// The estimation driver over the cosmesis data: the estimate tables against
// the published reference NPMLE, the groups, the later BY groups, and the
// data that leave nothing to estimate (no rows, all rows unusable).
#include <cmath>

#include "tests/procedure/driver_fixture.h"
#include "hostif/missing_value.h"
#include "procedure/tables/special_missing.h"

namespace driver_test {
namespace {

// Survival at the positive-mass intervals, from cosmesis-reference.md.
const std::vector<double> kRadSurv = {0.953653226007, 0.920289855072, 0.831622487010, 0.760869565217,
                                      0.668223728632, 0.586437963730, 0.465558136376, 0.0};
const std::vector<double> kRadChemSurv = {0.956717372300,
                                          0.913434744599,
                                          0.844229161242,
                                          0.698831445991,
                                          0.557736548244,
                                          0.441990622530,
                                          0.342125311790,
                                          0.271243935245,
                                          0.110412827795,
                                          0.055206413898,
                                          0.0};
// Positive-mass intervals (left, right] of Rad, from the same file.
const std::vector<std::pair<double, double>> kRadIntervals = {{4, 5},   {6, 7},   {7, 8},   {11, 12},
                                                              {24, 25}, {33, 34}, {38, 40}, {46, 48}};

// ProbabilityEstimates rows: a leading row with S = 1, then one row per
// positive-mass interval starting at its right end; the last is the closing row.
void expect_probability_rows(const halvex::InspectedTable& t, const std::vector<double>& surv) {
  const auto* sp = t.column("SurvProb");
  ASSERT_NE(sp, nullptr);
  ASSERT_EQ(sp->numbers.size(), surv.size() + 1);
  EXPECT_EQ(sp->numbers[0], 1.0);
  for (size_t k = 0; k < surv.size(); ++k) EXPECT_NEAR(sp->numbers[k + 1], surv[k], 1e-7) << "row " << k + 1;
  const auto* fp = t.column("FailProb");
  for (size_t k = 0; k < sp->numbers.size(); ++k) EXPECT_DOUBLE_EQ(fp->numbers[k] + sp->numbers[k], 1.0);
}

TEST(EstimationDriver, CosmesisTwoGroupsMatchReferenceEstimates) {
  Step step;
  step.load(cosmesis());
  int rc = run_estimation(&step.s);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(step.s.step_rc, 0);

  auto pe = step.tables("ProbabilityEstimates");
  ASSERT_EQ(pe.size(), 2u);
  expect_probability_rows(pe[0], kRadSurv);
  expect_probability_rows(pe[1], kRadChemSurv);
  // Boundaries of Rad: each row runs from the right end of one positive-mass
  // interval to the left end of the next (the extension shifts interval ends
  // by a relative 2.2e-13 to make them open or closed).
  const auto* left = pe[0].column("LeftBoundary");
  const auto* right = pe[0].column("RightBoundary");
  EXPECT_EQ(left->numbers[0], 0);
  EXPECT_NEAR(right->numbers[0], kRadIntervals[0].first, 1e-9);
  for (size_t k = 1; k < kRadIntervals.size(); ++k) {
    EXPECT_NEAR(left->numbers[k], kRadIntervals[k - 1].second, 1e-9);
    EXPECT_NEAR(right->numbers[k], kRadIntervals[k].first, 1e-9);
  }
  EXPECT_NEAR(left->numbers.back(), 48, 1e-9);
  EXPECT_TRUE(std::isnan(right->numbers.back()));  // 'I'
  // The value column shows the group's level; METHOD=EMICM has no LagrangeMult.
  ASSERT_FALSE(pe[1].columns.empty());
  ASSERT_FALSE(pe[1].columns[0].texts.empty());
  EXPECT_EQ(pe[1].columns[0].texts[0], "RadChem");
  EXPECT_EQ(pe[0].column("LagrangeMult"), nullptr);
  EXPECT_EQ(pe[0].column("BTStderr"), nullptr);
  // Imputation standard errors exist and are positive inside the curve.
  EXPECT_GT(pe[0].column("IMStderr")->numbers[3], 0);

  // ConvergenceStatus follows each estimate table.
  auto cs = step.tables("ConvergenceStatus");
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].column("Reason")->texts[0], "Algorithm converged.");
  EXPECT_EQ(cs[0].column("Status")->numbers[0], 1);

  // Quartiles of Rad read off the reference cdf: F first exceeds 0.25 on
  // (24,25], 0.50 on (38,40], 0.75 on (46,48].
  auto q = step.tables("Quartiles");
  ASSERT_EQ(q.size(), 2u);
  const auto* est = q[0].column("Estimate");
  ASSERT_EQ(est->numbers.size(), 3u);
  EXPECT_EQ(q[0].column("Percent")->numbers, (std::vector<double>{75, 50, 25}));
  EXPECT_NEAR(est->numbers[0], 48, 1e-9);
  EXPECT_NEAR(est->numbers[1], 40, 1e-9);
  EXPECT_NEAR(est->numbers[2], 25, 1e-9);
  EXPECT_EQ(q[0].column("Transform")->texts[0], "LOGLOG");
  EXPECT_EQ(q[0].column("LowerLimit")->label, "Lower 95% Confidence Limit");

  // Groups: NonparametricEstimation around two Group groups, then the
  // test's SurvivalComparisons; all closed.
  auto groups = halvex::output_inspect_groups();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].name, "NonparametricEstimation");
  EXPECT_EQ(groups[1].name, "Group1");
  EXPECT_EQ(groups[2].name, "Group2");
  EXPECT_EQ(groups[2].depth, 2);
  EXPECT_EQ(groups[3].name, "SurvivalComparisons");
  EXPECT_EQ(groups[3].depth, 1);
  for (auto& g : groups) EXPECT_FALSE(g.open) << g.name;
}

TEST(EstimationDriver, ShowtiAndIthistoryAddTheirTables) {
  Step step(0);
  step.s.showti = 1, step.s.ithistory = 1, step.s.method = METHOD_EM, step.s.icm_steps = 0;
  step.load(cosmesis(0));
  ASSERT_EQ(run_estimation(&step.s), 0);
  auto ti = step.tables("TurnbullIntervals");
  ASSERT_EQ(ti.size(), 1u);
  // The last Turnbull interval (46,48] closes the curve with S = 0.
  EXPECT_NEAR(ti[0].column("RightBoundary")->numbers.back(), 48, 1e-9);
  EXPECT_EQ(ti[0].column("SurvProb")->numbers.back(), 0);
  ASSERT_NE(ti[0].column("LagrangeMult"), nullptr);
  EXPECT_EQ(step.tables("ConvergenceStatus").size(), 2u);  // one after each estimate table
  auto ih = step.tables("IterHistory");
  ASSERT_EQ(ih.size(), 1u);
  EXPECT_GT(ih[0].rows, 0u);
  EXPECT_NE(ih[0].column("Loglike"), nullptr);
  EXPECT_EQ(ih[0].title, "Iteration History");
  // EM with converged estimates: the Kuhn-Tucker row follows.
  EXPECT_EQ(step.tables("ConvergenceStatus")[0].rows, 2u);
  // No STRATA or TEST variable: no Stratum or Group group.
  EXPECT_EQ(halvex::output_inspect_groups().size(), 1u);
}

TEST(EstimationDriver, LaterByGroupReusesTheInstance) {
  Step step(0);
  step.load(cosmesis(0));
  ASSERT_EQ(run_estimation(&step.s), 0);
  NpmleInstance* first = step.s.npmle_instance;
  step.load(cosmesis(1));
  ASSERT_EQ(run_estimation(&step.s), 0);
  EXPECT_EQ(step.s.npmle_instance, first);
  auto pe = step.tables("ProbabilityEstimates");
  ASSERT_EQ(pe.size(), 2u);
  expect_probability_rows(pe[0], kRadSurv);
  expect_probability_rows(pe[1], kRadChemSurv);
  // The tolerance of the first group stays with the instance.
  NpmleSettings now{};
  first->get_settings(first, &now);
  EXPECT_EQ(now.tol_loglike, 1e-13);
}

// Once a group's rows are loaded their container is released: the instance's
// settings keep no pointer to it, after the first group and after a later one.
TEST(EstimationDriver, ReleasedRowsLeaveNoPointerInTheSettings) {
  Step step(0);
  for (int group = 0; group < 2; ++group) {
    SCOPED_TRACE("group " + std::to_string(group));
    step.load(cosmesis(group));
    ASSERT_NE(step.s.row_container, nullptr);
    ASSERT_EQ(run_estimation(&step.s), 0);
    EXPECT_EQ(step.s.row_container, nullptr);
    NpmleInstance* inst = step.s.npmle_instance;
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->settings.rows, nullptr);
    NpmleSettings now{};
    inst->get_settings(inst, &now);
    EXPECT_EQ(now.rows, nullptr);
  }
}

TEST(EstimationDriver, NoPrintStillEstimatesButShowsNothing) {
  Step step(0);
  step.s.printing = 0;
  step.load(cosmesis(0));
  EXPECT_EQ(run_estimation(&step.s), 0);
  EXPECT_TRUE(halvex::output_inspect_tables().empty());
  EXPECT_TRUE(halvex::output_inspect_groups().empty());
}

// An empty BY group and a group whose every observation was unusable (left
// boundary above the right: the reader kept none) reach the extension as an
// empty container: its error is replayed into the log and the step gets 112.
TEST(EstimationDriver, EmptyGroupIsAnErrorWithoutOutput) {
  Step step(0);
  step.load({});
  step.s.obs_read = 5;  // five observations read, none usable
  EXPECT_EQ(run_estimation(&step.s), STEP_RC_ERROR);
  EXPECT_EQ(step.s.step_rc, STEP_RC_ERROR);
  std::string log = step.host.take_log();
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  EXPECT_TRUE(halvex::output_inspect_tables().empty());
  EXPECT_TRUE(halvex::output_inspect_groups().empty());
  // The summary of an empty group has nothing to count either.
  step.s.n_strata_levels = 0;
  EXPECT_EQ(write_censored_summary(&step.s), STEP_RC_ERROR);
  EXPECT_TRUE(halvex::output_inspect_tables().empty());
}

// A bandwidth that cannot be selected for one curve (too few units for the
// folds, a time range wholly below 0, a refit with no unit left) drops that
// curve's hazard with a warning naming the curve and the reason; the group's
// estimates, tables and test stay, and the other curve keeps its bandwidth.
struct HazardCase {
  const char* what;
  std::vector<Obs> rad;  // group 0 (RadChem is group 1, from cosmesis)
  int32_t folds;
  uint8_t leave_one_out;
  const char* warning;
};

TEST(EstimationDriver, AHazardThatCannotBeSelectedDropsOnlyThatCurve) {
  const HazardCase cases[] = {
      {"fewer units", cosmesis(0), 47, 0,
       "WARNING: The smoothed hazard is not computed in treatment=Rad: there are fewer frequency units (46) "
       "than cross-validation subsamples (CVFOLD=47)."},
      {"empty range",
       {{-5, -5, 0, CENSOR_EXACT},
        {-4, -4, 0, CENSOR_EXACT},
        {-3, -3, 0, CENSOR_EXACT},
        {-2, -2, 0, CENSOR_EXACT},
        {-1, -1, 0, CENSOR_EXACT}},
       5,
       0,
       "WARNING: The smoothed hazard is not computed in treatment=Rad: its time range is empty or lies below time 0."},
      {"failed refit",
       {{10, 10, 0, CENSOR_EXACT}},
       10,
       1,
       "WARNING: The smoothed hazard is not computed in treatment=Rad: the cross-validation refit without "
       "subsample 1 of 1 failed (0 of the 1 frequency units were left to fit)."},
  };
  for (const HazardCase& c : cases) {
    SCOPED_TRACE(c.what);
    Step step;
    std::vector<Obs> rows = c.rad;
    for (const Obs& o : cosmesis(1)) rows.push_back({o.t1, o.t2, 1, o.code});
    step.load(rows);
    HazardOptions opt{};
    opt.grid_points = 101;
    opt.cv_grid_points = 6;
    opt.kernel = KERNEL_EPANECHNIKOV;
    opt.range_lower = ordinary_missing();
    opt.grid_lower = opt.grid_upper = ordinary_missing();
    step.s.plot_hazard = 1;
    step.s.hazard = &opt;
    step.s.bandwidth_mode = BANDWIDTH_AUTO;
    step.s.cv_subsamples = c.folds;
    step.s.leave_one_out = c.leave_one_out;
    step.s.nimse = 20;
    step.s.nimtest = 20;
    EXPECT_EQ(run_estimation(&step.s), 0);
    EXPECT_EQ(step.s.step_rc, STEP_RC_WARNING);
    const std::string log = step.host.take_log();
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    const NpmleResults* r = step.s.results;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->samples, 2);
    EXPECT_EQ(r->estimates[0].selection_done, 0);
    EXPECT_EQ(r->estimates[1].selection_done, 1);
    EXPECT_EQ(step.tables("ProbabilityEstimates").size(), 2u);
    EXPECT_EQ(step.tables("Quartiles").size(), 2u);
    EXPECT_EQ(step.tables("HomTests").size(), 1u);
  }
}

}  // namespace
}  // namespace driver_test
