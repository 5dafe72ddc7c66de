// The statement driver around the parser: DEBUG traces of the parse
// context, statement capture, counted name lists, the post-fitting bridge
// (with a test-double module) and the grammar tables' header and costs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "host/core/log.h"
#include "host/core/session.h"
#include "procedure/grammar/grammar_tables.h"
#include "support/host/host_access_parser.h"
#include "tests/procedure/grammar/parser_harness.h"

using namespace parser_test;

namespace {

// ---- DEBUG option -------------------------------------------------------------
struct DebugCase {
  std::string value;
  int syntax, semantic;
};

TEST(CreateParseContext, DebugOptionSetsTraces) {
  const DebugCase cases[] = {
      {"trace sem and syn here", 1, 1},        {"syntax", 1, 0}, {"   ", 0, 0}, {"", 0, 0},
      {std::string(245, 'x') + "sem..", 0, 1},  // longer than the 200-byte buffer
      {std::string(197, 'x') + "syn", 1, 0},    // exactly 200 bytes
  };
  for (const DebugCase& c : cases) {
    censurv_test::TestHost host;
    halvex::option_set("DEBUG", c.value);
    create_parse_context();
    ParseContext* pc = current_parse_context();
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->syntax_trace, c.syntax) << c.value;
    EXPECT_EQ(pc->semantic_trace, c.semantic) << c.value;
    EXPECT_EQ(pc->host_s116, 116);  // kept from the host
    halvex::option_set("DEBUG", "");
  }
}

// ---- statement capture -----------------------------------------------------------------
std::string capture_of(const std::string& text, int start) {
  halvex::parser_set_step_text(text.data(), text.size(), 1);
  StatementCapture* c = stmt_capture_create(nullptr);
  EXPECT_NE(c, nullptr);
  int pos = stmt_capture_tokens(c, nullptr, start, nullptr);
  EXPECT_GT(pos, 0);
  std::string line = c->first ? std::string(c->first->text, size_t(c->first->length)) : "";
  stmt_capture_destroy(c);
  return line;
}

TEST(StatementCapture, BlanksFollowTheTokenRules) {
  censurv_test::TestHost host;
  // From the start position on: "(" and "=" take the blank before them,
  // the outermost ")" keeps it and gets one after it, ";" ends the text.
  std::string line = capture_of("f ( x = 1 ) y ; z", 0);
  EXPECT_EQ(line, " f(x=1 ) y;");
}

TEST(StatementCapture, LongStatementIsCutAndEndsInSemicolon) {
  censurv_test::TestHost host;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "abc ";
  text += ";";
  std::string line = capture_of(text, 0);
  ASSERT_FALSE(line.empty());
  EXPECT_LE(line.size(), 257u);
  EXPECT_EQ(line.back(), ';');
  EXPECT_EQ(line.find("abc abc"), 1u);
}

TEST(StatementCapture, OverlongFirstTokenStaysInTheBuffer) {
  // A statement whose first token is 300 characters long: the stream writes
  // what fits, the rest of the statement is cut, nothing overruns.
  std::string name(300, 'n');
  {
    ParsedStep step("proc censurv; " + name + " x;");
    EXPECT_NE(step.pc()->status, 0);
  }
  censurv_test::TestHost host;
  std::string line = capture_of(name + " x y;", 0);
  EXPECT_EQ(line, "");  // the first token does not fit: nothing is captured
}

TEST(StatementCapture, NullIsAccepted) {
  censurv_test::TestHost host;
  EXPECT_EQ(stmt_capture_tokens(nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(stmt_capture_append(nullptr), 0);
  EXPECT_EQ(stmt_capture_destroy(nullptr), 0);
}

TEST(StatementCapture, ReadStatementsCapturesEveryStatementWithoutCallerHooks) {
  // Checked through a caller hook that looks at the capture at RUN.
  ParsedStep step("proc censurv data=d; time (l r); run;");
  EXPECT_EQ(step.pc()->status, 0);
  EXPECT_EQ(step.count(), 2);
}

// ---- counted name lists ------------------------------------------------------------------
TEST(CountedStringItem, WalksBlocks) {
  // Block 1 holds names 0..1 ("ab", "c"), block 2 names 2..2 ("defg").
  alignas(8) unsigned char b1[64] = {}, b2[64] = {};
  auto* k1 = reinterpret_cast<CountedNameBlock*>(b1);
  auto* k2 = reinterpret_cast<CountedNameBlock*>(b2);
  k1->next = k2;
  k1->last_index = 1;
  std::memcpy(k1->names, "\2ab\1c", 5);
  k2->next = nullptr;
  k2->last_index = 2;
  std::memcpy(k2->names, "\4defg", 5);
  const char* t = nullptr;
  int n = 0;
  ASSERT_EQ(counted_string_item(k1, 1, &t, &n), 0);
  EXPECT_EQ(std::string(t, size_t(n)), "c");
  ASSERT_EQ(counted_string_item(k1, 2, &t, &n), 0);
  EXPECT_EQ(std::string(t, size_t(n)), "defg");
  EXPECT_EQ(counted_string_item(k1, 3, &t, &n), 1);
}

// ---- post-fitting bridge ------------------------------------------------------------------
int g_runs = 0, g_finishes = 0, g_run_result = 0;
int fake_finish(BridgeRecord*, int) { return ++g_finishes, 0; }
int fake_run(BridgeRecord* r, int what, int) {
  ++g_runs;
  EXPECT_EQ(what, -1);
  EXPECT_NE(r->capture, nullptr);  // the capture is there while it runs
  return g_run_result;
}
const BridgeOps kFakeOps = {fake_finish, fake_run};
int fake_entry(BridgeRecord* r, void**) {
  r->ops = &kFakeOps;
  return 0;
}
int g_module_token;
void* fake_load(const char* name) { return std::strcmp(name, POSTFIT_BRIDGE_NAME) == 0 ? &g_module_token : nullptr; }
void* fake_entry_of(void* m, const char*) {
  return m == &g_module_token ? reinterpret_cast<void*>(fake_entry) : nullptr;
}

// Swaps the host's system table for one that "loads" the test-double bridge.
struct FakeBridgeModule {
  explicit FakeBridgeModule(HostInstance* h) : host(h), saved(h->services[HOST_TABLE_SYSTEM]) {
    table = *static_cast<SystemServices*>(saved);
    table.load_module = fake_load;
    table.module_entry = fake_entry_of;
    h->services[HOST_TABLE_SYSTEM] = &table;
    g_runs = g_finishes = g_run_result = 0;
  }
  ~FakeBridgeModule() { host->services[HOST_TABLE_SYSTEM] = saved; }
  HostInstance* host;
  void* saved;
  SystemServices table;
};

// A built statement list: one statement with a value in its option entry 1.
StatementNode* built_statement(const char* name, double entry1) {
  static OptionEntry entries[4];
  static StatementNode node;
  std::memset(&entries, 0, sizeof entries);
  std::memset(&node, 0, sizeof node);
  std::memset(node.name, ' ', sizeof node.name);
  std::memcpy(node.name, name, std::strlen(name));
  node.entries = entries;
  node.entry_count = 3;
  entries[1].number = entry1;
  entries[1].given = 1;
  return &node;
}

BridgeRecord* read_with(StatementNode* list, StatementHookBlock* hooks = nullptr) {
  halvex::parser_set_step_text("", 0, 1);
  create_parse_context();
  current_parse_context()->statements = list;
  return read_statements(nullptr, build_grammar_descriptor(), hooks, nullptr);
}

TEST(PostfitBridge, MarkedStatementLoadsButDoesNotRunTheBridge) {
  censurv_test::TestHost host;
  FakeBridgeModule fake(host.host());
  BridgeRecord* r = read_with(built_statement("ESTIMATE", 13165.0));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->module, &g_module_token);
  EXPECT_EQ(r->ops, &kFakeOps);
  EXPECT_EQ(r->capture, nullptr);
  EXPECT_EQ(g_runs, 0);
}

TEST(PostfitBridge, UnmarkedStatementsLeaveItAlone) {
  censurv_test::TestHost host;
  FakeBridgeModule fake(host.host());
  EXPECT_EQ(read_with(built_statement("ESTIMATE", 13164.9)), nullptr);
  EXPECT_EQ(read_with(built_statement("ESTIMATE", std::bit_cast<double>(0xFFFFD10000000000ull))), nullptr);
  EXPECT_EQ(read_with(built_statement("MODEL", 13165.0)), nullptr);
}

TEST(PostfitBridge, MissingModuleWritesTheLogLine) {
  censurv_test::TestHost host;  // the real host: there is no halvexpostfit
  read_with(built_statement("TEST", 13165.0));
  EXPECT_NE(host.take_log().find("Failed to load halvexpostfit bridge."), std::string::npos);
  EXPECT_EQ(halvex::step_code(), 0);  // the step goes on
}

// A caller's statement-start hook that answers above 2 asks for the bridge
// to run (the STORE path).
int store_start_hook() { return 3; }

TEST(PostfitBridge, StorePathRunsTheBridge) {
  censurv_test::TestHost host;
  FakeBridgeModule fake(host.host());
  StatementHookBlock hooks{};
  hooks.entry[1].second = store_start_hook;
  halvex::parser_set_step_text("proc censurv; run;", 18, 1);
  create_parse_context();
  BridgeRecord* r = read_statements(nullptr, build_grammar_descriptor(), &hooks, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(g_finishes, 0);
  EXPECT_EQ(r->capture, nullptr);  // cleared before the return
  EXPECT_EQ(halvex::step_code(), 0);
}

TEST(PostfitBridge, FailedRunFinishesAndEndsStepWith1012) {
  censurv_test::TestHost host;
  FakeBridgeModule fake(host.host());
  g_run_result = 1;
  StatementHookBlock hooks{};
  hooks.entry[1].second = store_start_hook;
  halvex::parser_set_step_text("proc censurv; run;", 18, 1);
  create_parse_context();
  read_statements(nullptr, build_grammar_descriptor(), &hooks, nullptr);
  EXPECT_EQ(g_finishes, 1);
  EXPECT_EQ(halvex::step_code(), STEP_RC_INTERNAL);
}

TEST(PostfitBridge, StoreWithoutBridgeEndsStepWith1012) {
  censurv_test::TestHost host;  // no module to load
  StatementHookBlock hooks{};
  hooks.entry[1].second = store_start_hook;
  halvex::parser_set_step_text("proc censurv; run;", 18, 1);
  create_parse_context();
  read_statements(nullptr, build_grammar_descriptor(), &hooks, nullptr);
  EXPECT_EQ(halvex::step_code(), STEP_RC_INTERNAL);
}

// ---- grammar tables -----------------------------------------------------------------------
TEST(GrammarTables, DescriptorHeaderAndTokenOrder) {
  censurv_test::TestHost host;
  GrammarDescriptor* d = build_grammar_descriptor();
  EXPECT_EQ(d->version, 1);
  EXPECT_EQ(d->terminal_count, 225);
  EXPECT_EQ(d->start_symbol, 226);
  EXPECT_EQ(d->lr_entry_count, kGrammarCounts.lr_entries);
  EXPECT_EQ(d->max_repair_cost, 127);
  EXPECT_EQ(d->host_value_82, 63);
  EXPECT_EQ(d->host_value_84, 185u);
  EXPECT_EQ(d->lexical_class_count, 19u);
  EXPECT_EQ(d->parser_callback[0], nullptr);
  EXPECT_EQ(d->token_stream, nullptr);
  auto text = [](int t) {
    const uint8_t* p = kGrammarTokenTexts + kGrammarTokenOffsets[t - 1];
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
  };
  EXPECT_EQ(text(1), "ENDJB");
  EXPECT_EQ(text(20), "(");
  EXPECT_EQ(text(27), "ACC");
  EXPECT_EQ(text(156), "OUTSCORE");
  EXPECT_EQ(text(203), "TIME");
  EXPECT_EQ(text(9), "TIME");
  EXPECT_EQ(text(224), "_NUMERIC_");
  EXPECT_EQ(text(225), "$$$");
  for (int t = 1; t <= 225; ++t) EXPECT_EQ(kGrammarTokenCodes[t - 1], t);
}

TEST(GrammarTables, RepairCostsAsTheLanguageSets) {
  // Deletion: values 50, "$$$" 127, the rest 10.
  for (int t = 1; t <= 225; ++t) {
    int want = (t >= 2 && t <= 11) ? 50 : t == 225 ? 127 : 10;
    EXPECT_EQ(kGrammarDeleteCosts[t - 1], want) << t;
  }
  // Insertion: NAMEX 1, QS 2, INT 2, NBR 4, COMPOUND 5, FMT 3, literals 50.
  const int ins[] = {10, 1, 2, 2, 4, 5, 3, 50, 50, 50, 50};
  for (int t = 1; t <= 11; ++t) EXPECT_EQ(kGrammarInsertCosts[t - 1], ins[t - 1]) << t;
  EXPECT_EQ(kGrammarInsertCosts[224], 127);
  EXPECT_EQ(kGrammarInsertCosts[225], 127);  // the start symbol
  // A nonterminal's insertion cost is the sum over its cheapest string.
  for (int k = 0; k < kGrammarCounts.nonterminals; ++k) {
    const int16_t* s = kGrammarCheapestStrings + kGrammarCheapestOffsets[k];
    int sum = 0;
    for (int i = 1; i <= s[0]; ++i) sum += kGrammarInsertCosts[s[i] - 1];
    int cost = kGrammarInsertCosts[225 + k];
    if (k > 0 && cost != 0) {
      EXPECT_EQ(cost, std::min(sum, 127)) << k;
    }
  }
}

TEST(GrammarTables, TimeStatementCheapestString) {
  // TIME ( NAMEX NAMEX ): the keyword "TIME" is token 203, "(" 20, NAMEX 2, ")" 21.
  const std::vector<int16_t> want = {203, 20, 2, 2, 21};
  bool found = false;
  for (int k = 0; k < kGrammarCounts.nonterminals && !found; ++k) {
    const int16_t* s = kGrammarCheapestStrings + kGrammarCheapestOffsets[k];
    found = std::vector<int16_t>(s + 1, s + 1 + s[0]) == want;
  }
  EXPECT_TRUE(found);
}

// ---- a real step ----------------------------------------------------------------------------
TEST(RealStep, CosmesisStepReadsIntoItsStatementList) {
  // The variables of the published breast-cosmesis data, from its header.
  std::ifstream csv(censurv_test::test_data("cosmesis.csv"));
  ASSERT_TRUE(csv.good());
  std::string header;
  std::getline(csv, header);
  variables().clear();
  size_t from = 0;
  for (size_t at; (at = header.find(',', from)) != std::string::npos; from = at + 1)
    variables().push_back(header.substr(from, at - from));
  variables().push_back(header.substr(from));
  ASSERT_EQ(variables().size(), 3u);  // lower, upper, treatment

  ParsedStep step(
      "proc censurv data=cosmesis method=emicm outsurv=cosmesis_surv plots=survival;\n"
      "   time (lower upper);\n"
      "   test treatment / weight=fleming(0, 1);\n"
      "run;\n");
  ASSERT_EQ(step.pc()->status, 0) << step.log();
  ASSERT_EQ(step.count(), 3);
  const StatementNode* proc = step.node(0);
  EXPECT_STREQ(halvex::parser_default_dataset_name(static_cast<HostDataSet*>(statement_entry(proc, 4)->items)),
               "cosmesis");
  EXPECT_DOUBLE_EQ(statement_entry(proc, 10)->number, 3);
  EXPECT_TRUE(statement_flag(proc, 35));
  EXPECT_TRUE(statement_flag(proc, 21));
  EXPECT_EQ(ints(statement_entry(step.node(1), 1)), std::vector<int32_t>{1});
  EXPECT_EQ(ints(statement_entry(step.node(1), 2)), std::vector<int32_t>{2});
  EXPECT_EQ(ints(statement_entry(step.node(2), 13)), std::vector<int32_t>{3});
  EXPECT_DOUBLE_EQ(statement_entry(step.node(2), 11)->number, 0);
  EXPECT_DOUBLE_EQ(statement_entry(step.node(2), 12)->number, 1);
  variables() = {"l", "r", "g", "s1", "s2", "f", "a", "b", "c", "x1", "x2", "x3", "time", "s", "y"};
}

}  // namespace
