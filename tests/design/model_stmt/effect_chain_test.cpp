// Effects as model statements write them: member order, the effect chain
// and statement lists, bar expansion, display names, SEM dumps, the
// design builder reading a statement's list, and the error paths with
// their messages and status codes. Expected names and orders are worked
// out by hand from the rules the comments quote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host/host_access_design.h"
#include "design/records/model_design.h"
#include "host/core/session.h"
#include "tests/design/model_stmt/model_fixture.h"

using model_stmt_test::ModelWorld;

namespace {

const char* kData =
    "a,b,c,d,ch,ABCDEFGHIJ,KLMNOPQRSTUV\n"
    "1,2,3,4,x,5,6\n";

std::vector<int32_t> codes(const EffectCodeList& l) { return std::vector<int32_t>(l.codes, l.codes + l.count); }

TEST(EffectMembers, KeepMemberListOrderAndRepeatRules) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  // Order: -2 and below descending, then the rest ascending.
  EffectSpec* e = effect_new(w.state());
  for (int32_t c : {5, -3, 2, -10000000, -2}) effect_add_var(c, e, LIST_KIND_CONTINUOUS, nullptr);
  EXPECT_EQ(codes(e->continuous), (std::vector<int32_t>{-2, -3, -10000000, 2, 5}));
  // x*x keeps both continuous members; A*A keeps one crossed member.
  effect_add_var(2, e, LIST_KIND_CONTINUOUS, nullptr);
  EXPECT_EQ(codes(e->continuous), (std::vector<int32_t>{-2, -3, -10000000, 2, 2, 5}));
  effect_add_var(1, e, LIST_KIND_CROSSED, nullptr);
  effect_add_var(1, e, LIST_KIND_CROSSED, nullptr);
  EXPECT_EQ(codes(e->crossed), (std::vector<int32_t>{1}));
  // Growth past the first capacity of 10 keeps the order.
  for (int32_t c = 20; c > 8; --c) effect_add_var(c, e, LIST_KIND_NESTED, nullptr);
  ASSERT_EQ(e->nested.count, 12);
  EXPECT_EQ(e->nested.capacity, 20);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(e->nested.codes[i], 9 + i);
  effect_free(e);
  effect_free(nullptr);
}

TEST(EffectChain, CrossedAndNestedEffectsGoOnceOnChainAndStatementList) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  // Row 3: effects of the MODEL statement's fourth row are marked and never
  // equal one another (see NumberRule below).
  w.begin_statement("MODEL", 3);
  w.tokens("a*b c a*b b(a) ;");
  w.act(MODEL_ACTION_STATEMENT_START, nullptr, 0);
  w.effect({"a", "b"}, MODEL_ACTION_END_EFFECT);
  w.effect({"c"}, MODEL_ACTION_END_EFFECT);
  w.effect({"a", "b"}, MODEL_ACTION_END_EFFECT);  // a repeat: the same effect, listed once
  w.effect({"b"}, MODEL_ACTION_END_EFFECT, {"a"});
  EXPECT_EQ(w.act(MODEL_ACTION_END_LIST), 0);
  EXPECT_EQ(w.pc().status, 0);
  EXPECT_EQ(w.chain_names(), (std::vector<std::string>{"a*b", "c", "b(a)"}));
  EXPECT_EQ(w.statement_names(), (std::vector<std::string>{"a*b", "c", "b(a)"}));
  // Under list selector 2 the variables went to the CLASS list, in order of use.
  EXPECT_EQ(w.list(2), (std::vector<int32_t>{w.number("a"), w.number("b"), w.number("c")}));
  EXPECT_EQ(w.state()->effect_count, 3.0);

  // The design builder reads the statement's list: the intercept first.
  ModelDesign d{};
  ASSERT_EQ(design_build(&d, w.ds(), 1, 2, w.pc().current, 3, 0, 0), 0);
  ASSERT_EQ(d.effect_count, 4);
  EXPECT_STREQ(d.effects[0].name, "Intercept");
  EXPECT_STREQ(d.effects[1].name, "a*b");
  EXPECT_EQ(d.effects[1].crossed_count, 2);
  EXPECT_STREQ(d.effects[3].name, "b(a)");
  EXPECT_EQ(d.effects[3].nested_count, 1);
  EXPECT_EQ(d.effects[3].nested[0], 0);  // a is CLASS variable 0
}

TEST(EffectChain, BarExpressionYieldsAllCrossingsInOrder) {
  struct Case {
    const char* what;
    int limit;  // 0: none
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"A|B|C", 0, {"a", "b", "a*b", "c", "a*c", "b*c", "a*b*c"}},
      {"A|B|C@2", 2, {"a", "b", "a*b", "c", "a*c", "b*c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    censurv_test::TestHost host;
    ModelWorld w(kData, 2);
    w.tokens("a | b | c @ 2 ;");
    w.effect({"a"}, MODEL_ACTION_BAR);
    w.effect({"b"}, MODEL_ACTION_BAR);
    w.effect({"c"}, MODEL_ACTION_BAR);
    if (c.limit) {
      w.act(MODEL_ACTION_LIST_FORM, nullptr, 0);
      w.act(MODEL_ACTION_NUMBER, w.tok("2"));
      EXPECT_EQ(w.state()->number_option, 2);
    }
    EXPECT_EQ(w.act(MODEL_ACTION_END_LIST), 0);
    EXPECT_EQ(w.chain_names(), c.expected);
    EXPECT_EQ(w.statement_names(), c.expected);
    EXPECT_EQ(w.state()->bar_head, nullptr);
  }
}

TEST(EffectChain, CrossingThatNestsAVariableInItselfIsDropped) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  host.host();
  w.pc().semantic_trace = 1;
  w.tokens("a | b(a) ;");
  w.effect({"a"}, MODEL_ACTION_BAR);
  w.effect({"b"}, MODEL_ACTION_BAR, {"a"});
  EXPECT_EQ(w.act(MODEL_ACTION_END_LIST), 0);
  EXPECT_EQ(w.chain_names(), (std::vector<std::string>{"a", "b(a)"}));
  std::string log = host.take_log();
  EXPECT_NE(log.find("    CrossEffects: discarded effect"), std::string::npos);
  EXPECT_NE(log.find("ADDEFF: Search the effect chain:"), std::string::npos);
  // The dump of b(a): crossed b (CLASS position 1), nested a (position 0).
  EXPECT_NE(log.find(" Cross vars:    1"), std::string::npos);
  EXPECT_NE(log.find(" Nest  vars:    0"), std::string::npos);
}

TEST(EffectChain, NestingWithValuesIsNamedAndConflictingValuesAreReported) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  w.tokens("a*b(c d='x') ;");
  OptionEntry* value = &w.pc().current->entries[9];
  static char x[] = "x";
  value->items = x;
  value->count = 1;
  value->given2 = 1;
  w.act(MODEL_ACTION_BEGIN_EFFECT);
  w.act(MODEL_ACTION_MEMBER, w.tok("a"));
  w.act(MODEL_ACTION_MEMBER, w.tok("b"));
  w.act(MODEL_ACTION_NESTED, w.tok("c"));
  w.act(MODEL_ACTION_NESTED, w.tok("d"));
  w.act(MODEL_ACTION_NESTED_VALUE);
  EffectSpec* e = w.state()->current;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(codes(e->nested), (std::vector<int32_t>{2}));  // d left the plain nestings
  EXPECT_EQ(codes(e->nested_value_vars), (std::vector<int32_t>{3}));
  EXPECT_EQ(std::string(e->nested_values[0].value, 16), "x               ");
  // The SEM dump writes each 16-byte value right after the label.
  w.pc().semantic_trace = 1;
  host.take_log();
  effect_dump(e, MODEL_ACTION_NESTED_VALUE);
  EXPECT_NE(host.take_log().find(" Nestv values:x               "), std::string::npos);
  w.pc().semantic_trace = 0;
  w.act(MODEL_ACTION_END_EFFECT);
  EXPECT_EQ(w.chain_names(), (std::vector<std::string>{"a*b(c d=x)"}));

  // A second value for the same nesting variable while action 3 runs: 174/9.
  static char y[] = "y";
  w.tokens("a(d='x' d='y') ;");
  w.act(MODEL_ACTION_BEGIN_EFFECT);
  w.act(MODEL_ACTION_MEMBER, w.tok("a"));
  w.act(MODEL_ACTION_NESTED, w.tok("d"));
  w.act(MODEL_ACTION_NESTED_VALUE);
  value->items = y;
  w.act(MODEL_ACTION_NESTED, w.tok("d"));
  host.take_log();
  w.act(MODEL_ACTION_NESTED_VALUE);
  EXPECT_EQ(w.pc().status, 2000);
  EXPECT_NE(host.take_log().find("conflicting values"), std::string::npos);
}

TEST(EffectChain, NestedNumbersTakeTheHostsBestForm) {
  // A number in a nesting with a value is shown as the host's BEST16.
  // format shows it, moved to the left of its 16 characters: every digit
  // that fits, the exponent form only when the digits do not.
  struct Case {
    double number;
    const char* value;
  };
  const Case cases[] = {
      {2.5, "2.5             "},
      {1.0 / 3.0, "0.33333333333333"},
      {-1234567.125, "-1234567.125    "},
      {1e20, "1E20            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    censurv_test::TestHost host;
    ModelWorld w(kData, 2);
    w.tokens("a(d=1) ;");
    OptionEntry* value = &w.pc().current->entries[9];
    value->number = c.number;
    w.act(MODEL_ACTION_BEGIN_EFFECT);
    w.act(MODEL_ACTION_MEMBER, w.tok("a"));
    w.act(MODEL_ACTION_NESTED, w.tok("d"));
    w.act(MODEL_ACTION_NESTED_VALUE);
    ASSERT_NE(w.state()->current, nullptr);
    ASSERT_EQ(w.state()->current->nested_value_count, 1);
    EXPECT_EQ(std::string(w.state()->current->nested_values[0].value, 16), c.value);
  }
}

TEST(EffectChain, NestedNumberWithoutTheHostsFormatterFailsTheStatement) {
  // Without the formatter a number has no text: the nesting must not take
  // a blank value (it would match no level, or the wrong one) but fail.
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  w.tokens("a(d=2.5) ;");
  w.pc().current->entries[9].number = 2.5;
  w.act(MODEL_ACTION_BEGIN_EFFECT);
  w.act(MODEL_ACTION_MEMBER, w.tok("a"));
  w.act(MODEL_ACTION_NESTED, w.tok("d"));
  host.take_log();
  ExtensionKernel* const kernel = g_kernel;
  g_kernel = nullptr;
  w.act(MODEL_ACTION_NESTED_VALUE);
  g_kernel = kernel;
  EXPECT_EQ(w.pc().status, STEP_RC_INTERNAL);
  EXPECT_NE(host.take_log().find("The nested value 2.5 could not be formatted."), std::string::npos);
  ASSERT_NE(w.state()->current, nullptr);
  EXPECT_EQ(w.state()->current->nested_value_count, 0);
}

TEST(HostFormatNumber, MarksTheRuntimeTablesUse) {
  censurv_test::TestHost host;
  g_host->usage[HOST_TABLE_RUNTIME] = 0;
  char out[8];
  EXPECT_EQ(host_format_number(0.5, 8, 2, out), 0);
  EXPECT_EQ(std::string(out, 8), "    0.50");
  EXPECT_EQ(g_host->usage[HOST_TABLE_RUNTIME], 1);
}

TEST(EffectMembers, NestedValuesBeyondTheFirstFiveKeepTheirValues) {
  // The value array starts at 5 entries while the code list starts at 10:
  // the values must grow with their own count, not wait for the codes.
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  EffectSpec* e = effect_new(w.state());
  for (int32_t c = 6; c >= 0; --c) {  // descending: every insert moves the later values up
    char v[16];
    std::memset(v, ' ', 16);
    v[0] = 'v';
    v[1] = char('0' + c);
    effect_add_var(c, e, LIST_KIND_NESTED_VALUE, v);
  }
  ASSERT_EQ(e->nested_value_count, 7);
  EXPECT_GE(e->nested_value_capacity, 7);
  EXPECT_EQ(codes(e->nested_value_vars), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(e->nested_values[i].variable, i);
    EXPECT_EQ(std::string(e->nested_values[i].value, 16), "v" + std::to_string(i) + std::string(14, ' '));
  }
  effect_free(e);
}

TEST(EffectChain, CrossingCopiesTheFirstEffectsRepeatedMembers) {
  // A bar effect E whose forced crossed member repeats (an EFFECT name
  // crossed with itself, E1*E1) keeps the repeat in its crossings: the
  // crossing holds copies of E's lists, with X's members added to them.
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  w.tokens("a | b ;");
  w.act(MODEL_ACTION_BEGIN_EFFECT);
  w.act(MODEL_ACTION_MEMBER, w.tok("a"));  // CLASS position 0
  effect_add_var(0, w.state()->current, LIST_KIND_FORCED_CROSSED, nullptr);
  ASSERT_EQ(codes(w.state()->current->crossed), (std::vector<int32_t>{0, 0}));
  w.act(MODEL_ACTION_BAR);
  w.effect({"b"}, MODEL_ACTION_BAR);  // CLASS position 1
  EXPECT_EQ(w.act(MODEL_ACTION_END_LIST), 0);
  EXPECT_EQ(w.chain_names(), (std::vector<std::string>{"a*a", "b", "a*a*b"}));
  const EffectSpec* crossing = w.state()->chain_head->next->next;
  ASSERT_NE(crossing, nullptr);
  EXPECT_EQ(codes(crossing->crossed), (std::vector<int32_t>{0, 0, 1}));
}

TEST(EffectNames, ShortenedWithinTheLimitOrNamedLongname) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  w.tokens("ABCDEFGHIJ*KLMNOPQRSTUV ;");
  // 10 + 1 + 12 = 23 characters: the second part is cut to 11, then 10, then the first to 9.
  w.effect({"ABCDEFGHIJ", "KLMNOPQRSTUV"}, MODEL_ACTION_END_EFFECT);
  EXPECT_EQ(w.chain_names(), (std::vector<std::string>{"ABCDEFGHI*KLMNOPQRST"}));

  // 17 parts: message 174/10 and the name LONGNAME EFFECT, the effect kept.
  EffectSpec* e = effect_new(w.state());
  for (int32_t c = 0; c < 17; ++c) effect_add_var(c % 2, e, LIST_KIND_CONTINUOUS, nullptr);
  host.take_log();
  make_effect_name(e);
  EXPECT_EQ(ModelWorld::name_of(e), "LONGNAME EFFECT");
  EXPECT_NE(host.take_log().find("LONGNAME EFFECT"), std::string::npos);
  EXPECT_EQ(w.pc().status, 0);
  // Kinds: all parameters, an effect without parts.
  EffectSpec* all = effect_new(w.state());
  all->kind = EFFECT_KIND_ALL_PARMS;
  effect_add_var(0, all, LIST_KIND_CROSSED, nullptr);
  make_effect_name(all);
  EXPECT_EQ(ModelWorld::name_of(all), "ALL_PARM");
  EffectSpec* none = effect_new(w.state());
  make_effect_name(none);
  EXPECT_EQ(ModelWorld::name_of(none), "Intercept");
}

TEST(EffectNames, NameBufferIsAtLeast25Bytes) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2, 20);
  EffectSpec* e = effect_new(w.state());
  ASSERT_NE(e, nullptr);
  // The pool block holds 25 bytes: writing all of them is safe under ASan.
  std::memset(e->name, 'n', 25);
  effect_free(e);
}

TEST(EffectChain, NumberRuleKeepsModelEffectsApartExceptInContrast) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  w.tokens("a a a a ;");
  w.effect({"a"}, MODEL_ACTION_END_EFFECT);  // MODEL at row 4: marked 4342 (CLASS list has 1 = crossed count)
  ASSERT_NE(w.state()->chain_head, nullptr);
  EXPECT_EQ(w.state()->chain_head->number, EFFECT_NUMBER_MODEL);
  w.effect({"a"}, MODEL_ACTION_END_EFFECT);  // never equal to a marked effect: kept again
  EXPECT_EQ(w.chain_names().size(), 2u);
  w.begin_statement("CONTRAST", 5);
  w.effect({"a"}, MODEL_ACTION_END_EFFECT);  // the number rule is off: a duplicate
  EXPECT_EQ(w.chain_names().size(), 2u);
  EXPECT_EQ(w.statement_names(), (std::vector<std::string>{"a"}));
  w.begin_statement("ESTIMATE", 5);
  w.effect({"a"}, MODEL_ACTION_END_EFFECT);  // the number rule holds: equal to neither
  EXPECT_EQ(w.chain_names().size(), 3u);
}

TEST(ModelActions, ErrorPathsIssueTheirMessagesAndStatus) {
  struct Case {
    const char* what;
    int selector;
    std::string expected_text;
    int expected_status;
  };
  const Case cases[] = {
      {"variable not found", 2, "Variable zz is not found.", 2000},
      {"nested variable in the first list", 1, "cannot be used as a nesting variable", 2000},
      {"character variable in the first list", 1, "Variable ch is a character variable", 2000},
      {"CLASS after effects, selector 1", 1, "The CLASS statement must come before", 2000},
      {"DIRECT after effects, selector 2", 2, "The DIRECT statement must come before", 2000},
      {"number without option", 2, "A number is given without an option", 0},
      {"effects not allowed in the statement", 2, "Effects are not allowed in the MODEL statement.", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    censurv_test::TestHost host;
    ModelWorld w(kData, c.selector);
    w.tokens("zz a b(a) ch 3 ;");
    std::string what = c.what;
    if (what == "variable not found") {
      w.act(MODEL_ACTION_BEGIN_EFFECT);
      w.act(MODEL_ACTION_MEMBER, w.tok("zz"));
      EXPECT_EQ(w.state()->current, nullptr);  // freed
      // Every later action returns at once.
      EXPECT_EQ(w.act(MODEL_ACTION_BEGIN_EFFECT), 2000);
    } else if (what == "nested variable in the first list") {
      w.effect({"a"}, MODEL_ACTION_END_EFFECT);  // a joins the first list (selector 1)
      w.act(MODEL_ACTION_BEGIN_EFFECT);
      w.act(MODEL_ACTION_MEMBER, w.tok("b"));
      w.act(MODEL_ACTION_NESTED, w.tok("a"));
    } else if (what == "character variable in the first list") {
      w.act(MODEL_ACTION_STATEMENT_START, nullptr, 0);
      w.effect({"a"}, MODEL_ACTION_END_EFFECT);
      w.effect({"ch"}, MODEL_ACTION_END_EFFECT);
      EXPECT_EQ(w.list(1).size(), 2u);
      w.act(MODEL_ACTION_END_LIST);
      EXPECT_EQ(w.list(1).size(), 0u);  // back to its size at statement start
    } else if (what.rfind("CLASS", 0) == 0 || what.rfind("DIRECT", 0) == 0) {
      w.effect({"a"}, MODEL_ACTION_END_EFFECT);
      w.act(MODEL_ACTION_CLASS_STATEMENT);
    } else if (what == "number without option") {
      w.act(MODEL_ACTION_NUMBER, w.tok("3"));
      EXPECT_EQ(w.state()->number_option, 0);
    } else {
      w.act(MODEL_ACTION_STATEMENT_START, nullptr, 1);  // mode 1: effects with members refused
      w.effect({"a"}, MODEL_ACTION_END_EFFECT);
      EXPECT_EQ(w.state()->chain_head, nullptr);
      EXPECT_EQ(w.list(2).size(), 0u);  // the CLASS list is cut back
    }
    EXPECT_NE(host.take_log().find(c.expected_text), std::string::npos);
    EXPECT_EQ(w.pc().status, c.expected_status);
  }
}

TEST(ModelActions, ClassStatementWithEmptyChainDoesNothing) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 1);
  EXPECT_EQ(w.act(MODEL_ACTION_CLASS_STATEMENT), 0);
  EXPECT_EQ(w.pc().status, 0);
}

TEST(ModelActions, EffectStatementNamesAreCheckedOnce) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;  // empty: accepted
  };
  const Case cases[] = {
      {{"spl", "SPL"}, "The EFFECT name SPL is used more than once."},
      {{"a"}, "The EFFECT name a is the name of a variable"},
      {{"spl", "poly"}, ""},
  };
  for (const Case& c : cases) {
    censurv_test::TestHost host;
    ModelWorld w(kData, 2);
    // EFFECT statements before the MODEL statement (which is current).
    StatementNode* model = w.pc().current;
    StatementNode* proc = w.proc();
    proc->next = nullptr;
    StatementNode* prev = proc;
    for (const auto& n : c.names) {
      StatementNode* e = w.node("EFFECT");
      w.names(&e->entries[1], {n});
      prev->next = e;
      prev = e;
    }
    prev->next = model;
    model->next = nullptr;
    w.act(MODEL_ACTION_NOTHING);
    std::string log = host.take_log();
    if (c.expected.empty()) {
      EXPECT_EQ(w.pc().status, 0);
      ASSERT_EQ(w.state()->effect_name_count, 2);
      // An EFFECT name resolves to an EFFECT code among the crossed members.
      w.tokens("a*poly ;");
      w.effect({"a", "poly"}, MODEL_ACTION_END_EFFECT);
      ASSERT_NE(w.state()->chain_head, nullptr);
      EXPECT_EQ(codes(w.state()->chain_head->crossed), (std::vector<int32_t>{-10000001, 0}));
      EXPECT_EQ(w.chain_names(), (std::vector<std::string>{"poly*a"}));
    } else {
      EXPECT_EQ(w.pc().status, 2000);
      EXPECT_NE(log.find(c.expected), std::string::npos) << log;
    }
  }
}

TEST(ModelActions, ListFormsExpandIntoOneMemberEffects) {
  censurv_test::TestHost host;
  ModelWorld w("x1,x2,x3,y,ch\n1,2,3,4,q\n", 2);
  // x1-x3: the bar list holds the two ends; counter 1 marks the form.
  w.tokens("x1 - x3 ;");
  w.effect({"x1"}, MODEL_ACTION_BAR);
  w.effect({"x3"}, MODEL_ACTION_BAR);
  w.act(MODEL_ACTION_LIST_FORM, nullptr, 1);
  EXPECT_EQ(w.act(MODEL_ACTION_END_LIST), 0);
  EXPECT_EQ(w.chain_names(), (std::vector<std::string>{"x1", "x2", "x3"}));
  // Two list forms at once are refused with 174/4.
  w.tokens("y ;");
  w.effect({"y"}, MODEL_ACTION_BAR);
  w.act(MODEL_ACTION_LIST_FORM, nullptr, 2);
  w.act(MODEL_ACTION_LIST_FORM, nullptr, 3);
  host.take_log();
  w.act(MODEL_ACTION_END_LIST);
  EXPECT_EQ(w.pc().status, 2000);
  EXPECT_NE(host.take_log().find("only one list form"), std::string::npos);
}

TEST(ModelActions, EmptyBarListAtExpansionIsAnInternalError) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  EXPECT_EQ(add_cross_effects(), -1);
  EXPECT_NE(host.take_log().find("AddBarEffects: barhead is null"), std::string::npos);
}

TEST(ModelActions, IndexModeListsAnEffectOnceInTheStep) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  w.act(MODEL_ACTION_INDEX_ON);
  EXPECT_NE(w.state()->index_pool, nullptr);
  w.tokens("a a ;");
  w.effect({"a"}, MODEL_ACTION_END_EFFECT);
  w.begin_statement("CONTRAST", 5);
  w.effect({"a"}, MODEL_ACTION_END_EFFECT);
  EXPECT_TRUE(w.statement_names().empty());  // already listed in this step
  w.act(MODEL_ACTION_INDEX_OFF);
  EXPECT_EQ(w.state()->index_pool, nullptr);
  EXPECT_EQ(w.state()->statement_effect_index, nullptr);
}

// A pool that has no memory left.
void* no_block(HostPool*, size_t, uint32_t) { return nullptr; }
void no_free(HostPool*, void*, int, int) {}
void* no_regrow(HostPool*, void*, size_t, uint32_t) { return nullptr; }
const HostPoolOps kNoMemoryOps{sizeof(HostPoolOps), no_block, no_free, no_regrow};

TEST(StatementEffects, AListThatCannotGrowFailsTheStatement) {
  censurv_test::TestHost host;
  ModelWorld w(kData, 2);
  w.tokens("a ;");
  w.effect({"a"}, MODEL_ACTION_END_EFFECT);
  EffectSpec* a = w.state()->chain_head;
  ASSERT_NE(a, nullptr);
  // TEST lists an effect as often as it is named: ten fill the first
  // capacity, the eleventh needs a larger list, and there is no memory.
  StatementNode* test = w.begin_statement("TEST", 4);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(stmt_add_effect(test, 4, a), 0);
  host.take_log();
  HostPool empty{&kNoMemoryOps};
  HostPool* saved = g_host->general_pool;
  g_host->general_pool = &empty;
  const int rc = stmt_add_effect(test, 4, a);
  g_host->general_pool = saved;
  EXPECT_EQ(rc, STEP_RC_NO_MEMORY);
  EXPECT_EQ(w.pc().status, STEP_RC_NO_MEMORY);
  EXPECT_EQ(statement_entry(test, 4)->count, 10);
  const std::string log = host.take_log();
  EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
  EXPECT_NE(log.find("TEST statement"), std::string::npos) << log;
}

}  // namespace
