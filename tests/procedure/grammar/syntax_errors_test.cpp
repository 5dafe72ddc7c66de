// Malformed statements: each gets a parser message that names its place and
// an error status, never a crash, an overrun or an endless loop; a repair by
// insertion or deletion lets the parse go on to the next statements.
#include <gtest/gtest.h>

#include "host/core/pools.h"
#include "host/core/session.h"
#include "support/host/host_access.h"
#include "tests/procedure/grammar/parser_harness.h"

using namespace parser_test;

namespace {

struct BadCase {
  const char* step;
  const char* message;  // a piece of the expected log text
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.step; }

class SyntaxErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(SyntaxErrors, ReportedWithPlaceAndStatus) {
  const BadCase& c = GetParam();
  ParsedStep step(c.step);
  EXPECT_NE(step.pc()->status, 0);
  EXPECT_NE(step.log().find(c.message), std::string::npos) << step.log();
  EXPECT_NE(step.log().find("Line 1, column"), std::string::npos) << step.log();
}

INSTANTIATE_TEST_SUITE_P(
    Censurv, SyntaxErrors,
    ::testing::Values(BadCase{"proc censurv data=d time (l r); run;", "not ended by a semicolon"},
                      BadCase{"proc censurv data=d foo=1; run;", "FOO is not an option of the PROC CENSURV statement"},
                      BadCase{"proc censurv; time (l r; run;",
                              "syntax error at \";\" in the TIME statement; expected \")\""},
                      BadCase{"proc censurv; time (l r)); run;", "read on without \")\""},
                      BadCase{"proc censurv; time (1 r); run;", "syntax error"},
                      BadCase{"proc censurv; time (l zz); run;", "variable zz not found"},
                      BadCase{"proc censurv; time (l r) strata s1; run;", "not ended by a semicolon"},
                      BadCase{"proc censurv; strata x3-x1; run;", "variable list x3-x1 is not valid"},
                      BadCase{"proc censurv maxiter=1.5; run;", "syntax error"},
                      BadCase{"proc censurv plots=h(bw=1 to 3 by 0); run;", "number list from 1 to 3 by 0"},
                      BadCase{"proc censurv plots=h(bw=1 to 3 by alt); run;", "must be a number"},
                      BadCase{"proc censurv; test g / adjust=sim(acc=2); run;", "out of range"},
                      BadCase{"proc censurv; test g / stepdown(maxtime=0); run;", "out of range"},
                      BadCase{"proc censurv data='unclosed; run;", "is not closed"},
                      BadCase{"proc censurv; /* open comment", "comment that begins here is not closed"},
                      BadCase{"proc censurv maxtime='1xx2'd;", "not a valid date"},
                      BadCase{"proc censurv maxtime=12abc;", "not a valid number"},
                      BadCase{"proc censurv @ noprint;", "syntax error at \"@\" in the PROC CENSURV statement"},
                      BadCase{"proc censurv; time (aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa r);", "longer than 32"}));

TEST(SyntaxErrorRepair, GoesOnToTheNextStatement) {
  ParsedStep step("proc censurv data=d time (l r); strata s1; run;");
  EXPECT_NE(step.pc()->status, 0);
  // The inserted ';' leaves TIME a statement of its own.
  ASSERT_EQ(step.count(), 2);
  EXPECT_EQ(name_of(step.node(1)), "TIME");
  EXPECT_EQ(ints(statement_entry(step.node(0), 14)), (std::vector<int32_t>{find_var("s1")}));
}

TEST(SyntaxErrorRepair, OverlongQuotedStringIsCut) {
  std::string text = "proc censurv plots=s(name='" + std::string(40000, 'q') + "');";
  ParsedStep step(text);
  EXPECT_NE(step.pc()->status, 0);
  EXPECT_NE(step.log().find("longer than 32767"), std::string::npos);
}

// Arbitrary bytes end in messages, not in a crash or an endless loop.
TEST(SyntaxErrorRepair, GarbageTerminates) {
  const char* texts[] = {
      "proc censurv ;;; ))) ((( ==== ;",
      "proc censurv plots=((((((((((((((((((((((((;",
      "proc censurv \x01\x02\xff\xfe '",
      "proc censurv; class a((((((((( / / / / ;",
      "proc censurv; by by by by by;",
      "censurv; time; test; strata; freq; by; class;",
      "",
      ";;;;",
  };
  for (const char* t : texts) {
    ParsedStep step(t);
    SUCCEED() << t;
  }
}

// With the procedure's hooks, a parse error ends the step with 3000.
TEST(ProcedureHooks, ParseErrorEndsStepWith3000) {
  StatementHookBlock hooks{};
  hooks.entry[1].first = on_statement_end;
  hooks.entry[1].second = on_statement_start;
  try {
    ParsedStep step("proc censurv data=d foo=1; time (l r); run;", &hooks);
    FAIL() << "the step went on";
  } catch (const halvex::StepUnwind& u) {
    EXPECT_EQ(u.code, STEP_RC_SYNTAX);
  }
}

// A step that a hook ends from inside the parse (3000) still gives the hook
// frame, the capture and its buffer back: the general pool holds after the
// read exactly the blocks it held before, as after a clean read.
TEST(ProcedureHooks, StepEndedInsideTheParseGivesBackItsBlocks) {
  censurv_test::TestHost host;
  StatementHookBlock hooks{};
  hooks.entry[1].first = on_statement_end;
  hooks.entry[1].second = on_statement_start;
  halvex::parser_set_variable_resolver(resolver);
  halvex::parser_set_dataset_opener(nullptr);
  struct Case {
    std::string text;
    bool ends_step;
  };
  for (const Case& c : {Case{"proc censurv data=d; time (l r); run;", false},
                        Case{"proc censurv data=d foo=1; time (l r); run;", true}}) {
    halvex::parser_set_step_text(c.text.data(), c.text.size(), 1);
    create_parse_context();
    GrammarDescriptor* g = build_grammar_descriptor();
    size_t before = halvex::pool_block_count(::g_host->general_pool);
    bool ended = false;
    try {
      read_statements(nullptr, g, &hooks, nullptr);
    } catch (const halvex::StepUnwind& u) {
      ended = u.code == STEP_RC_SYNTAX;
    }
    EXPECT_EQ(ended, c.ends_step) << c.text;
    EXPECT_EQ(halvex::pool_block_count(::g_host->general_pool), before) << c.text;
    EXPECT_EQ(current_parse_context()->current_hook_frame, nullptr) << c.text;
  }
  halvex::parser_set_variable_resolver(nullptr);
}

TEST(ProcedureHooks, CleanStepRunsThrough) {
  StatementHookBlock hooks{};
  hooks.entry[1].first = on_statement_end;
  hooks.entry[1].second = on_statement_start;
  ParsedStep step("proc censurv data=d; time (l r); run;", &hooks);
  EXPECT_EQ(step.pc()->status, 0);
  EXPECT_EQ(step.count(), 2);
}

}  // namespace
