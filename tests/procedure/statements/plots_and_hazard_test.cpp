// PLOTS= and its HAZARD request: which plots are on, the survival plot's
// sub-options and names, the HazardOptions record with its defaults, the
// bandwidth list and range rules, the grid checks and the bandwidth mode.
#include <cstdlib>

#include "host/core/session.h"
#include "procedure/proc_state.h"
#include "hostif/missing_value.h"
#include "tests/procedure/statements/options_world.h"

using namespace options_test;

namespace {

// All rows run in one OptionsWorld, but each run clears the interpreted state first, so no row can
// see plots requested by the row before. An empty statements field stands for "time (l r);", and
// code 0 accepts a result below 108, not just 0.
TEST(PlotsOption, RequestsAndSubOptions) {
  run_cases({
      {"plots(only)=hazard",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         // ONLY is what removes the survival plot here: it is on by default, and the next row, the
         // same request without ONLY, expects it to stay at 1 beside the hazard plot.
         EXPECT_EQ(s.state.plot_survival, 0);
         EXPECT_EQ(s.state.plot_hazard, 1);
       }},
      {"plots=hazard",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.plot_survival, 1);
         EXPECT_EQ(s.state.plot_hazard, 1);
         EXPECT_TRUE(s.has_hazard);
       }},
      {"plots=all",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.plot_survival, 1);
         EXPECT_EQ(s.state.plot_logsurv, 1);
         EXPECT_EQ(s.state.plot_loglogs, 1);
         EXPECT_EQ(s.state.plot_hazard, 1);
         // ALL covers the four plots but not the survival plot's own sub-options. FAILURE and CL
         // change what that plot shows, so they stay 0 until they are named inside SURVIVAL(...),
         // as in the long ONLY row below.
         EXPECT_EQ(s.state.plot_failure, 0);
         EXPECT_EQ(s.state.plot_cl, 0);
       }},
      {"plots=none", "", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.state.graphs_on, 0); }},
      {"plots(only)=(survival(cl failure pvalue nodash strata=panel name=sv) logsurv(name=ls) loglogs(name='ll x'))",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.plot_survival, 1);
         EXPECT_EQ(s.state.plot_cl, 1);
         EXPECT_EQ(s.state.plot_failure, 1);
         EXPECT_EQ(s.state.plot_survival_pvalue, 1);
         EXPECT_EQ(s.state.nodash, 1);
         // The layout codes are 0 for INDIVIDUAL, 1 for OVERLAY and 2 for PANEL. Since 1 is also
         // the default, the OVERLAY row alone could not tell a parsed value from an ignored one;
         // the PANEL and INDIVIDUAL rows do that.
         EXPECT_EQ(s.state.survival_layout, 2);
         EXPECT_EQ(s.state.plot_logsurv, 1);
         EXPECT_EQ(s.state.plot_loglogs, 1);
         // The index into plot_names is fixed per plot: 0 survival, 1 log survival, 2 log-log, and
         // 3 hazard, which the HazardOptions table checks. A quoted name keeps its blank, as "ll
         // x" shows.
         EXPECT_EQ(s.plot_names[0], "sv");
         EXPECT_EQ(s.plot_names[1], "ls");
         EXPECT_EQ(s.plot_names[2], "ll x");
         EXPECT_EQ(s.state.plot_hazard, 0);
         // The hazard record exists only on request; has_hazard must agree with plot_hazard, which
         // is 0 here because ONLY lists three other plots.
         EXPECT_FALSE(s.has_hazard);
       }},
      {"plots=survival(strata=individual)",
       "",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.survival_layout, 0); }},
      {"plots=survival(strata=overlay)",
       "",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.survival_layout, 1); }},
  });
}

// Follows a bandwidth request from its text to the mode it selects: no usable value gives AUTO,
// one value GIVEN, several distinct values LIST, and a valid range with different ends RANGE. The
// other rows check the grid and cross-validation limits. A refused row may still carry a check,
// because the interpretation finishes even when the step ends with 2000.
TEST(HazardOptions, DefaultsListsRangesAndGrids) {
  const char* k269 = "A bandwidth of 0 given with BANDWIDTH= is ignored.";
  const char* k270 = "No positive bandwidth is given with BANDWIDTH=";
  // The two range messages are matched separately, and the rows for a single bad end also list the
  // other message as absent. This catches a check that reports the wrong end or both ends.
  const char* k3241 = "The lower end of the bandwidth range must be greater than 0";
  const char* k3242 = "The upper end of the bandwidth range must be greater than 0";
  run_cases({
      {"plots=hazard",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.hazard.grid_points, 101);
         EXPECT_EQ(s.hazard.cv_grid_points, 51);
         EXPECT_EQ(s.hazard.kernel, 0);
         EXPECT_EQ(s.hazard.bandwidth_count, 0);
         EXPECT_EQ(s.hazard.bandwidths, nullptr);
         // An unset range is recognised by its missing lower end; the upper end rests at 0.0
         // rather than missing, so it cannot serve as the test for whether a range was given.
         EXPECT_TRUE(is_host_missing(s.hazard.range_lower));
         EXPECT_EQ(s.hazard.range_upper, 0.0);
         EXPECT_TRUE(is_host_missing(s.hazard.grid_lower));
         EXPECT_TRUE(is_host_missing(s.hazard.grid_upper));
         EXPECT_EQ(s.state.bandwidth_mode, BANDWIDTH_AUTO);
         EXPECT_EQ(s.state.cv_subsamples, 10);
         EXPECT_EQ(s.state.leave_one_out, 0);
         // The seed is drawn, so its value cannot be fixed here; only its lower bound is checked.
         // With leave-one-out sampling the same field is 0.
         EXPECT_GE(s.state.subsampling_seed, 1);
       }},
      {"plots=hazard(hgrid=2 cvgrid=7 kernel=b gridl=1 gridu=9 cvfold=4 sampling=leaveone name=hz)",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.hazard.grid_points, 2);
         EXPECT_EQ(s.hazard.cv_grid_points, 7);
         // KERNEL=B is accepted as an abbreviation and gives code 2. UNIFORM gives 1 in the next
         // row, and 0 is the default.
         EXPECT_EQ(s.hazard.kernel, 2);
         EXPECT_EQ(s.hazard.grid_lower, 1.0);
         EXPECT_EQ(s.hazard.grid_upper, 9.0);
         EXPECT_EQ(s.state.cv_subsamples, 4);
         EXPECT_EQ(s.state.leave_one_out, 1);
         EXPECT_EQ(s.state.subsampling_seed, 0);  // no subsamples to draw
         EXPECT_EQ(s.plot_names[3], "hz");
       }},
      {"plots=hazard(kernel=uniform)", "", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.hazard.kernel, 1); }},
      {"plots=hazard(bandwidth=0.5 0.2 0.5)",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         // The list is sorted and duplicates are removed: 0.5 0.2 0.5 becomes {0.2, 0.5}. Two
         // distinct values remain, so the mode is LIST.
         EXPECT_EQ(s.bandwidths, (std::vector<double>{0.2, 0.5}));
         EXPECT_EQ(s.state.bandwidth_mode, BANDWIDTH_LIST);
       }},
      {"plots=hazard(bw=0.1 0.3 0.2)",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.bandwidths, (std::vector<double>{0.1, 0.2, 0.3}));
       }},
      {"plots=hazard(bandwidth=0 0.3)",
       "",
       0,
       {k269},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.bandwidths, (std::vector<double>{0.3}));
         // The mode is chosen after the zero is dropped. Two values were written, but only 0.3 is
         // left, so this is GIVEN and not LIST.
         EXPECT_EQ(s.state.bandwidth_mode, BANDWIDTH_GIVEN);
       }},
      {"plots=hazard(bandwidth=0)",
       "",
       108,
       {k269, k270},
       [](const InterpretedState& s) {
         // Dropping the only value leaves an empty list, which raises the second message and code
         // 108. The zero in the row above gives its message too, but a usable bandwidth remains
         // there and the code stays below 108.
         EXPECT_EQ(s.hazard.bandwidth_count, 0);
         EXPECT_EQ(s.state.bandwidth_mode, BANDWIDTH_AUTO);
       }},
      {"plots=hazard(bandwidth=range(0.2, 0.2))",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         // A range with equal positive ends collapses to a single bandwidth: range(0.2, 0.2) is
         // stored as the list {0.2} with mode GIVEN, not as a RANGE of no width.
         EXPECT_EQ(s.bandwidths, (std::vector<double>{0.2}));
         EXPECT_EQ(s.state.bandwidth_mode, BANDWIDTH_GIVEN);
       }},
      {"plots=hazard(bandwidth=range(0.1 0.4))",
       "",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.hazard.range_lower, 0.1);
         EXPECT_EQ(s.hazard.range_upper, 0.4);
         EXPECT_EQ(s.state.bandwidth_mode, BANDWIDTH_RANGE);
       }},
      {"plots=hazard(bandwidth=range(0.5, 0.2))",
       "",
       2000,
       {"The lower end of the bandwidth range is greater than its upper end."},
       nullptr},
      {"plots=hazard(bandwidth=range(0, 0))",
       "",
       2000,
       {k3241, k3242, "The two ends of the bandwidth range are equal and not greater than 0."},
       nullptr},
      // A warned end is never used: the range is dropped and the bandwidth
      // is selected automatically (values at or below 0 would otherwise
      // reach the selection grid).
      {"plots=hazard(bandwidth=range(0, 0.4))",
       "",
       108,
       {k3241},
       [](const InterpretedState& s) {
         EXPECT_TRUE(is_host_missing(s.hazard.range_lower));
         // The valid end goes with the bad one: 0.4 is not kept, and both ends return to the
         // values they have without a BANDWIDTH= option.
         EXPECT_EQ(s.hazard.range_upper, 0.0);
         EXPECT_EQ(s.state.bandwidth_mode, BANDWIDTH_AUTO);
       },
       {k3242}},
      {"plots=hazard(bandwidth=range(0.4, 0))", "", 2000, {k3242, "is greater than its upper end"}, nullptr, {k3241}},
      {"plots=hazard(hgrid=1)",
       "",
       2000,
       {"The value of the HGRID= option must be at least 2."},
       [](const InterpretedState& s) { EXPECT_EQ(s.hazard.grid_points, 1); }},
      {"plots=hazard(cvgrid=1)", "", 2000, {"The value of the CVGRID= option must be at least 2."}, nullptr},
      {"plots=hazard(gridu=0)", "", 2000, {"GRIDU=0 is not valid without GRIDL=."}, nullptr},
      {"plots=hazard(gridl=5 gridu=5)", "", 2000, {"The GRIDL= value must be less than the GRIDU= value."}, nullptr},
      {"plots=hazard(gridl=0 gridu=0)",
       "",
       2000,
       {"The GRIDL= value must be less than"},
       nullptr,
       {"GRIDU=0 is not valid"}},
      // CVFOLD= below 2 leaves nothing to validate against: refused.
      {"plots=hazard(cvfold=1)",
       "",
       2000,
       {"The value of the CVFOLD= option must be at least 2."},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.cv_subsamples, 10); }},
      {"plots=hazard(cvfold=0)", "", 2000, {"CVFOLD= option must be at least 2"}, nullptr},
      {"plots=hazard(cvfold=3000000000)",
       "",
       2000,
       {"of the CVFOLD= option is out of range; it must be from 2 to 2147483647."},
       [](const InterpretedState& s) { EXPECT_EQ(s.state.cv_subsamples, 10); }},
      {"plots=hazard(hgrid=2147483648)",
       "",
       2000,
       {"of the HGRID= option is out of range; it must be from 2 to 2147483647."},
       [](const InterpretedState& s) { EXPECT_EQ(s.hazard.grid_points, 101); }},
      {"plots=hazard(cvgrid=99999999999)",
       "",
       2000,
       {"of the CVGRID= option is out of range; it must be from 2 to 2147483647."},
       nullptr},
  });
}

// The statement language has no signed numbers: a negative bandwidth is a
// syntax error, and the step ends before any analysis.
TEST(HazardOptions, NegativeBandwidthEndsTheStep) {
  OptionsWorld w;
  // The minus sign is tried both in a plain list and inside RANGE, since either place must reject
  // it.
  for (const char* o : {"plots=hazard(bandwidth=-1 0.3)", "plots=hazard(bandwidth=range(-1, -0.5))"}) {
    StepResult r = w.run(o);
    // Code 3000 separates a syntax error from a value that was parsed and then refused, which
    // gives 2000.
    EXPECT_EQ(r.code, 3000) << o << "\n" << r.log;
    // The state is cleared before each run, so a null here means this step's interpretation did
    // not finish, not that an earlier one left nothing.
    EXPECT_EQ(r.state, nullptr) << o;
  }
}

// With random subsamples the subsampling seed is drawn and republished as
// SYSRANDOM (after the imputation seed).
TEST(HazardOptions, SubsamplingSeedIsPublished) {
  OptionsWorld w;
  StepResult r = w.run("plots=hazard");
  ASSERT_NE(r.state, nullptr);
  const char* v = halvex::macro_get("SYSRANDOM");
  ASSERT_NE(v, nullptr);
  // SYSRANDOM holds one value, so the last seed published is the one found. Comparing with the
  // subsampling seed therefore also checks the order: publishing the imputation seed afterwards
  // would leave a different number here.
  EXPECT_EQ(std::atof(v), r.state->state.subsampling_seed);
}

}  // namespace
