// The TEST statement's options with the pairwise-comparison request, and
// the TIME, STRATA, FREQ, BY and CLASS statements with the checks between
// their variables and the CLASS-table positions the reader uses.
#include "procedure/proc_state.h"
#include "tests/procedure/statements/options_world.h"

using namespace options_test;

namespace {

// Each case hands run_cases the procedure options, the statements, the expected code, the expected
// message texts and a check on the interpreted state. The code and the messages are separate
// expectations: a second TEST statement produces a message while the code stays 0, so a case that
// expects 0 may still list a message. The cases move from no TEST statement, through the defaults
// and the weight names, to a repeated statement.
TEST(TestStatement, OptionsAndWeights) {
  run_cases({
      // No TEST statement: no request and the TEST fields stay zero.
      {"",
       "time (l r);",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.test_statement, nullptr);
         EXPECT_TRUE(s.test.empty());
         EXPECT_FALSE(s.has_request);
         EXPECT_EQ(s.state.notest, 0);
         EXPECT_EQ(s.state.weight, 0);
         EXPECT_FALSE(s.outscore_writer);
       }},
      {"",
       "time (l r); test g;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.test, (std::vector<int32_t>{kVarG}));
         // TEST without options falls back to the SUN weights and fills in their name as well.
         // Neither DIFF nor ADJUST= is given, so no comparison request is built.
         EXPECT_EQ(s.state.weight, WEIGHT_SUN);
         EXPECT_EQ(s.weight_name, "SUN");
         EXPECT_FALSE(s.has_request);
       }},
      {"",
       "time (l r); test g / weight=finkelstein trend nodetail;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.weight_name, "FINKELSTEIN");
         // The length matches the stored name exactly: FINKELSTEIN has 11 letters.
         EXPECT_EQ(s.state.weight_name_length, 11);
         EXPECT_EQ(s.state.trend, 1);
         EXPECT_EQ(s.state.nodetail, 1);
       }},
      {"",
       "time (l r); test g / weight=fay;",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.weight_name, "FAY"); }},
      {"", "time (l r); test g / weight=none;", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.state.notest, 1); }},
      {"", "time (l r); test g / notest;", 0, {}, [](const InterpretedState& s) { EXPECT_EQ(s.state.notest, 1); }},
      {"",
       "time (l r); test g / weight=fleming(1, 0.5);",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.weight, WEIGHT_FLEMING);
         EXPECT_EQ(s.state.fh_p, 1.0);
         EXPECT_EQ(s.state.fh_q, 0.5);
         // The name is built from the parsed numbers, each in its shortest form, so p = 1.0
         // appears as 1 and q as 0.5.
         EXPECT_EQ(s.weight_name, "FLEMING-HARRINGTON(1, 0.5)");
       }},
      // FLEMING(p) alone means q = 0 (weights S^p), not the -1 that would
      // put (1 - S)^-1 into the weights.
      {"",
       "time (l r); test g / weight=fleming(2);",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.fh_p, 2.0);
         EXPECT_EQ(s.state.fh_q, 0.0);
         EXPECT_EQ(s.weight_name, "FLEMING-HARRINGTON(2, 0)");
       }},
      // A name longer than its 32-byte field is cut to 31 characters; its
      // length never counts the characters that did not fit
      // ("FLEMING-HARRINGTON(1.2345e-05, 5.4321e-05)" has 42).
      {"",
       "time (l r); test g / weight=fleming(0.000012345, 0.000054321);",
       0,
       {},
       [](const InterpretedState& s) {
         // Only the printed name is shortened; both parameters keep their full values.
         EXPECT_EQ(s.state.fh_p, 1.2345e-05);
         EXPECT_EQ(s.state.fh_q, 5.4321e-05);
         EXPECT_EQ(s.state.weight_name_length, 31);
         // 18 characters for FLEMING-HARRINGTON, 1 for the parenthesis, 10 for 1.2345e-05, then a
         // comma and a space make 31. The trailing space is therefore part of the name and is
         // counted in its length.
         EXPECT_EQ(s.weight_name, "FLEMING-HARRINGTON(1.2345e-05, ");
       }},
      {"",
       "time (l r); test g / trend; test h / weight=fay;",
       0,
       {"More than one TEST statement is given"},
       [](const InterpretedState& s) {
         // The first TEST statement wins as a whole. Its variable g and TREND stay, and nothing
         // from the second is merged in, so the weight is still the default SUN and not FAY.
         EXPECT_EQ(s.test, (std::vector<int32_t>{kVarG}));
         EXPECT_EQ(s.state.trend, 1);
         EXPECT_EQ(s.weight_name, "SUN");
       }},
  });
}

// The request packs its choices into small codes. The family is -1 for all differences and -2 for
// differences with a control. The adjustment is 0 without ADJUST= and also for TUKEY and DUNNETT,
// and negative for the others: BON -1, SIDAK -2, SMM -3, SCHEFFE -4, SIMULATE -5. A change to one
// of these values has to be made here and in the code that sets it.
TEST(TestStatement, ComparisonRequests) {
  run_cases({
      {"",
       "time (l r); test g / diff;",
       0,
       {},
       [](const InterpretedState& s) {
         // ASSERT ends this check at once when there is no request, so the fields below are not
         // compared without one.
         ASSERT_TRUE(s.has_request);
         EXPECT_EQ(s.request.adjustment, 0);
         // DIFF without a value gives the same family as DIFF=ALL.
         EXPECT_EQ(s.request.family, -1);
         EXPECT_EQ(s.request.control_kind, 0);
         EXPECT_EQ(s.request.stepdown_type, 0);
         // -1 marks that no LOGICAL(n) count was given; the LOGICAL(3) case below replaces it with
         // 3.
         EXPECT_EQ(s.request.logical_count, -1);
         EXPECT_EQ(s.request.order, 0);
         // The step-down time limit has its default of 60 even though STEPDOWN is not given,
         // unlike the SIMULATE fields, which stay zero.
         EXPECT_EQ(s.request.stepdown_maxtime, 60);
         EXPECT_EQ(s.request.timeinc, 0);  // SIMULATE fields only for SIMULATE
         EXPECT_EQ(s.request.acc, 0.0);
       }},
      {"",
       "time (l r); test g / diff=control('B') adjust=dunnett;",
       0,
       {},
       [](const InterpretedState& s) {
         ASSERT_TRUE(s.has_request);
         EXPECT_EQ(s.request.family, -2);
         EXPECT_EQ(s.request.adjustment, 0);
         // The kind tells how the control was named: -1 for FIRST, -2 for LAST, -3 for a quoted
         // level, and 0 when there is no control. Only the quoted form stores a level and counts
         // it.
         EXPECT_EQ(s.request.control_kind, -3);
         EXPECT_EQ(s.request.control_count, 1);
         EXPECT_EQ(s.control_levels, (std::vector<std::string>{"B"}));
       }},
      {"",
       "time (l r); test g / diff=control('  B x  ');",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.control_levels, (std::vector<std::string>{"B x"})); }},
      {"",
       "time (l r); test g / diff=control(first);",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.family, -2);
         EXPECT_EQ(s.request.control_kind, -1);
         // FIRST is carried by the kind alone, so there is no quoted level to count.
         EXPECT_EQ(s.request.control_count, 0);
       }},
      {"",
       "time (l r); test g / diff=control(last) adjust=bon;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.control_kind, -2);
         EXPECT_EQ(s.request.adjustment, -1);
       }},
      {"",
       "time (l r); test g / diff=all adjust=dunnett;",
       2000,
       {"ADJUST=TUKEY requires DIFF=ALL, and ADJUST=DUNNETT requires DIFF=CONTROL."},
       [](const InterpretedState& s) {
         // The refused pair leaves the explicit DIFF=ALL in force: DUNNETT does not turn the
         // family into -2 as it does when DIFF has no value.
         EXPECT_EQ(s.request.adjustment, 0);
         EXPECT_EQ(s.request.family, -1);
       }},
      {"", "time (l r); test g / diff=control adjust=tukey;", 2000, {"ADJUST=TUKEY requires DIFF=ALL"}, nullptr},
      {"",
       "time (l r); test g / diff=all adjust=tukey;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.adjustment, 0);
         EXPECT_EQ(s.request.family, -1);
       }},
      {"",
       "time (l r); test g / adjust=bon;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.adjustment, -1);
         // ADJUST= on its own is enough to ask for comparisons, and the family then defaults to
         // all differences.
         EXPECT_EQ(s.request.family, -1);
       }},
      {"",
       "time (l r); test g / adjust=dunnett;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.adjustment, 0);
         // With no DIFF to contradict it, DUNNETT itself selects the control family.
         EXPECT_EQ(s.request.family, -2);
       }},
      {"",
       "time (l r); test g / diff adjust=tukey;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.adjustment, 0);
         // A bare DIFF leaves the family open for the adjustment to settle: TUKEY keeps -1, while
         // DUNNETT in the next case makes it -2.
         EXPECT_EQ(s.request.family, -1);
       }},
      {"",
       "time (l r); test g / diff adjust=dunnett;",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.request.family, -2); }},
      {"",
       "time (l r); test g / diff adjust=sidak;",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.request.adjustment, -2); }},
      {"",
       "time (l r); test g / adjust=smm;",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.request.adjustment, -3); }},
      {"",
       "time (l r); test g / adjust=scheffe;",
       0,
       {},
       [](const InterpretedState& s) { EXPECT_EQ(s.request.adjustment, -4); }},
      {"alpha=0.1",
       "time (l r); test g / adjust=simulate(nsamp=20000 seed=7);",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.adjustment, -5);
         EXPECT_EQ(s.request.family, -1);
         EXPECT_EQ(s.request.nsamp, 20000.0);
         EXPECT_EQ(s.request.seed, 7);
         // ACC=, EPS= and TIMEINC= are not given, so these are the SIMULATE defaults. The 30 also
         // remains when a TIMEINC= value is refused as out of range, as with 3000000000 below.
         EXPECT_EQ(s.request.acc, 0.005);
         EXPECT_EQ(s.request.eps, 0.01);
         EXPECT_EQ(s.request.timeinc, 30);
         // Without its own ALPHA=, SIMULATE takes the 0.1 of the procedure option.
         EXPECT_EQ(s.request.alpha, 0.1);
         EXPECT_EQ(s.request.simulate_report, 0);
       }},
      {"",
       "time (l r); test g / adjust=sim(acc=0.001 eps=0.02 timeinc=5 alpha=0.2 report redrank) diff;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.acc, 0.001);
         EXPECT_EQ(s.request.eps, 0.02);
         EXPECT_EQ(s.request.timeinc, 5);
         // ALPHA= inside the parentheses sets the simulation's level directly. SIM is accepted as
         // a short form of SIMULATE, and DIFF may follow ADJUST=.
         EXPECT_EQ(s.request.alpha, 0.2);
         EXPECT_EQ(s.request.simulate_report, 1);
       }},
      {"",
       "time (l r); test g / adjust=sim(timeinc=3000000000);",
       2000,
       {"of the TIMEINC= option is out of range"},
       [](const InterpretedState& s) { EXPECT_EQ(s.request.timeinc, 30); }},
      {"", "time (l r); test g / adjust=sim(seed=2147483648);", 2000, {"of the SEED= option is out of range"}, nullptr},
      {"",
       "time (l r); test g / diff stepdown(type=logical(3) report maxtime=9 order=rows);",
       0,
       {},
       [](const InterpretedState& s) {
         // The type is 0 without STEPDOWN, 1 for FREE and 2 for LOGICAL.
         EXPECT_EQ(s.request.stepdown_type, 2);
         EXPECT_EQ(s.request.stepdown_report, 1);
         EXPECT_EQ(s.request.logical_count, 3);
         EXPECT_EQ(s.request.stepdown_maxtime, 9);
         // ORDER=ROWS gives 1, against the 0 of a request that does not name an order.
         EXPECT_EQ(s.request.order, 1);
       }},
      {"",
       "time (l r); test g / diff stepdown(type=free);",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.request.stepdown_type, 1);
         EXPECT_EQ(s.request.stepdown_report, 0);
       }},
      {"",
       "time (l r); test g / diff=control('A' 'B');",
       2000,
       {"Exactly one quoted level must be given for the control level."},
       nullptr},
  });
}

// Two kinds of position are checked. A class position is the index in the CLASS statement's list,
// or -1 for a variable that is not there; a design position is the index in the table the design
// uses. Mixing them up would read the wrong variable's levels.
TEST(VariableStatements, ListsPositionsAndChecks) {
  run_cases({
      // NOTSORTED: the rows are not sorted by k.
      {"",
       "time (l r); test g; strata s h; freq f; by k notsorted;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.by, (std::vector<int32_t>{kVarK}));
         EXPECT_EQ(s.strata, (std::vector<int32_t>{kVarS, kVarH}));
         EXPECT_EQ(s.freq, (std::vector<int32_t>{kVarF}));
         EXPECT_TRUE(s.cls.empty());
         // Without CLASS variables the design's CLASS table is the TEST
         // variable followed by the STRATA variables.
         EXPECT_EQ(s.test_class_pos, (std::vector<int32_t>{-1}));
         EXPECT_EQ(s.test_design_pos, (std::vector<int32_t>{0}));
         EXPECT_EQ(s.strata_class_pos, (std::vector<int32_t>{-1, -1}));
         EXPECT_EQ(s.strata_design_pos, (std::vector<int32_t>{1, 2}));
         EXPECT_EQ(s.state.test_not_class, 1);
         // Both s and h are outside the CLASS list, so the count is 2.
         EXPECT_EQ(s.state.strata_not_class, 2);
       }},
      {"",
       "time (l, r); strata s;",
       0,
       {},
       [](const InterpretedState& s) {
         // With no TEST variable ahead of it, the first STRATA variable moves up to position 0; in
         // the case above it was at 1.
         EXPECT_EQ(s.strata_design_pos, (std::vector<int32_t>{0}));
         EXPECT_EQ(s.state.strata_not_class, 1);
         EXPECT_EQ(s.state.test_not_class, 0);
       }},
      // A CLASS statement without variables is accepted; its options stay
      // in the statement for the reader.
      {"missing",
       "time (l r); test g; class / order=data;",
       0,
       {},
       [](const InterpretedState& s) {
         EXPECT_TRUE(s.cls.empty());
         // MISSING comes from the procedure options, not from the CLASS statement, and is kept
         // alongside it.
         EXPECT_EQ(s.state.missing, 1);
       }},
      {"",
       "time (l r); strata g; test g;",
       2000,
       {"A variable cannot be both a TEST variable and a STRATA variable."},
       nullptr},
      // A repeated STRATA variable would cross with itself (any spelling).
      {"",
       "time (l r); strata s h S;",
       2000,
       {"The variable s is listed more than once in the STRATA statement."},
       nullptr},
      {"",
       "time (l r); time (r l);",
       0,
       {"More than one TIME statement is given"},
       [](const InterpretedState& s) { ASSERT_NE(s.state.time_statement, nullptr); }},
      {"",
       "test g;",
       2000,
       {"A TIME statement is required."},
       [](const InterpretedState& s) {
         EXPECT_EQ(s.state.time_statement, nullptr);
         // The TEST list is filled in although the required TIME statement is absent, so the state
         // can still be examined after code 2000.
         EXPECT_EQ(s.test, (std::vector<int32_t>{kVarG}));
       }},
  });
}

// CLASS variables are refused, and each other check against the CLASS list
// still reports (the interpretation goes on after 2000).
TEST(VariableStatements, ClassVariablesAreRefused) {
  run_cases({
      {"",
       "time (l r); test g; class g h;",
       2000,
       {"CLASS variables are not allowed: g h."},
       [](const InterpretedState& s) {
         // The refused variables are still recorded, in the order of the statement, and the
         // positions below depend on that.
         EXPECT_EQ(s.cls, (std::vector<int32_t>{kVarG, kVarH}));
         // g is the first CLASS variable, so its class position is 0 instead of -1, and it no
         // longer counts as a TEST variable outside the CLASS list.
         EXPECT_EQ(s.test_class_pos, (std::vector<int32_t>{0}));
         EXPECT_EQ(s.test_design_pos, (std::vector<int32_t>{0}));
         EXPECT_EQ(s.state.test_not_class, 0);
       }},
      {"",
       "time (l r); freq f; class f;",
       2000,
       {"CLASS variables are not allowed: f.", "The FREQ variable cannot be a CLASS variable."},
       nullptr},
      {"", "time (l r); class r;", 2000, {"The TIME variables cannot be CLASS variables."}, nullptr},
  });
}

}  // namespace
