// The grid configuration record: numbers in option texts, the record from
// the OSENV.GRID* options and from a "_GCB_RLINK" control block, and the
// failures that stop the loading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/glue_services.h"
#include "host/core/session.h"
#include "hostif/services/parser_services.h"
#include "support/glue/grid_config.h"
#include "support/host/host_access.h"
#include "tests/common/test_host.h"
#include "tests/support/table_swap.h"

namespace {

std::u16string text_of(const char16_t* block, int64_t units) {
  return block ? std::u16string(block, static_cast<size_t>(units)) : std::u16string();
}

TEST(GridOptionNumber, DecimalHexAndInvalidTexts) {
  censurv_test::TestHost host;
  struct Case {
    const char16_t* text;
    int32_t want;
  };
  const Case cases[] = {
      {u"x10", 16},   // 'X' switches to base 16: 1*16 + 0
      {u"12a", 130},  // 'A' counts 10 in base 10: 12*10 + 10
      {u"1.5", 1},    // '.' ends the number
      {u"1G", 0},     // a letter past 'F' voids it
      {u"0x1F", 31},  // 0, base 16, 1*16 + 15
      {u"7551", 7551},
      {u".5", 0},  // must start with a letter or digit
      {u"", 0},
      {u"8 threads", 8},
      {u"99999999999", 0},  // beyond 32 bits: no count or port
      {u"2147483647", 2147483647},
  };
  for (const Case& c : cases) {
    std::u16string t = c.text;
    EXPECT_EQ(grid_option_number(t.data(), t.size()), c.want) << std::string(t.begin(), t.end());
  }
}

// Counts of the parser-table calls around resolved texts.
struct ParserCalls {
  std::vector<std::string> s96, s94;
  std::vector<bool> s94_block;
};
ParserCalls g_calls;
int count_s96(void*, const char* resolved) {
  g_calls.s96.push_back(resolved);
  return 0;
}
int count_s94(void*, const char* resolved, int flags, char16_t* block) {
  EXPECT_EQ(flags, 0);
  g_calls.s94.push_back(resolved);
  g_calls.s94_block.push_back(block != nullptr);
  return 0;
}
int resolve_no_memory(void*, int, const char*, size_t, const char**) { return -3; }

class GridConfigTest : public ::testing::Test {
 protected:
  GridConfigTest() : runtime_(HOST_TABLE_RUNTIME), parser_(HOST_TABLE_PARSER) {
    halvex::options_reset_defaults();
    halvex::glue_services_fill(runtime_.get(), host_session_record());
    halvex::glue_parser_fill(parser_.get());
    parser_->t31_s96 = count_s96;
    parser_->t31_s94 = count_s94;
    g_calls = {};
    KernelPoolOptions options{sizeof(KernelPoolOptions), 0, 0};
    pool_ = g_kernel->ops->create_pool(g_kernel, &options, nullptr, "grid test");
    std::memset(&record_, 0xAB, sizeof record_);  // loading zero-fills it
  }
  ~GridConfigTest() override {
    halvex::session_item_remove("_GCB_RLINK");
    halvex::options_reset_defaults();
    halvex::macros_clear();
    pool_->ops->destroy(pool_);
  }

  void set_block(GridControlBlock* block) { halvex::session_item_set("_GCB_RLINK", SESSION_ITEM_CONTROL_BLOCK, block); }
  int load() { return load_grid_config(nullptr, pool_, &record_); }

  censurv_test::TestHost host_;
  glue_test::TableSwap<RuntimeServices> runtime_;
  glue_test::TableSwap<ParserServices> parser_;
  KernelPool* pool_ = nullptr;
  GridConfig record_;
};

// Bytes 0x80-0xB3 and the word after the port stay zero.
void expect_reserved_zero(const GridConfig& r) {
  EXPECT_EQ(r.reserved0, 0);
  for (uint8_t b : r.reserved1) EXPECT_EQ(b, 0);
}

TEST_F(GridConfigTest, FromOptions) {
  halvex::option_set("OSENV.GRIDHOST", "node01");
  halvex::option_set("OSENV.GRIDPORT", "7551");
  halvex::option_set("OSENV.GRIDRSHCOMMAND", "ssh -x");
  halvex::option_set("OSENV.GRIDINSTALLLOC", "/opt/halvex");
  halvex::option_set("OSENV.GRIDPROCESSES", "4");
  halvex::option_set("OSENV.GRIDTHREADS", "x10");
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(record_.size, 192u);
  EXPECT_EQ(text_of(record_.host_name, record_.host_name_units), u"node01");
  EXPECT_EQ(record_.host_name[6], u'\0');
  EXPECT_EQ(record_.port, 7551);
  EXPECT_EQ(text_of(record_.rsh_command, record_.rsh_command_units), u"ssh -x");
  EXPECT_EQ(text_of(record_.install_location, record_.install_location_units), u"/opt/halvex");
  EXPECT_EQ(record_.processes, 4);
  EXPECT_EQ(record_.second_count, 0);
  EXPECT_EQ(record_.threads, 16);
  EXPECT_EQ(record_.control_text1, nullptr);
  EXPECT_EQ(record_.control_text4, nullptr);
  expect_reserved_zero(record_);
}

TEST_F(GridConfigTest, MasterOptionsComeFirst) {
  halvex::option_set("OSENV.GRIDHOST", "node01");
  halvex::option_set("OSENV.GRIDMASTER", "master");
  halvex::option_set("OSENV.GRIDPORT", "1");
  halvex::option_set("OSENV.GRIDMASTERPORT", "2");
  halvex::option_set("OSENV.GRIDPROCESSES", "3");
  halvex::option_set("OSENV.GRIDHOSTS", "5");
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(text_of(record_.host_name, record_.host_name_units), u"master");
  EXPECT_EQ(record_.port, 2);
  EXPECT_EQ(record_.processes, 5);
  EXPECT_EQ(record_.threads, 1);  // not given: one thread per process
  EXPECT_EQ(record_.rsh_command, nullptr);
}

TEST_F(GridConfigTest, WithoutGridProcessesThreadsFollowTheThreadOptions) {
  struct Case {
    const char* host;     // OSENV.GRIDHOST, or null
    const char* threads;  // THREADS
    int want;
  };
  const Case cases[] = {
      {nullptr, "0", 0},   // no grid host, threaded work off
      {nullptr, "1", 6},   // on: CPUCOUNT threads
      {"node01", "0", 0},  // a grid host without processes counts as none
      {"node01", "1", 6},
  };
  for (const Case& c : cases) {
    halvex::options_reset_defaults();
    if (c.host) halvex::option_set("OSENV.GRIDHOST", c.host);
    halvex::option_set("OSENV.GRIDTHREADS", "9");
    halvex::option_set("THREADS", c.threads);
    halvex::option_set("CPUCOUNT", "6");
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(record_.processes, 0);
    EXPECT_EQ(record_.threads, c.want) << (c.host ? c.host : "-") << " THREADS=" << c.threads;
    if (!c.host) {
      EXPECT_EQ(record_.host_name, nullptr);
    }
  }
}

TEST_F(GridConfigTest, FromTheControlBlock) {
  halvex::macro_set("GRIDDIR", "/opt/g");
  // Options are not read when there is a control block.
  halvex::option_set("OSENV.GRIDHOST", "node01");
  GridControlBlock block{3,
                         2,
                         5,
                         {{"alpha", 5},
                          {"\xce\xb2"
                           "eta",
                           5},
                          {"&griddir./bin", 13},
                          {"plain", 5}}};
  set_block(&block);
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(record_.size, 192u);
  EXPECT_EQ(record_.processes, 3);
  EXPECT_EQ(record_.second_count, 2);
  EXPECT_EQ(record_.threads, 5);
  EXPECT_EQ(record_.host_name, nullptr);
  EXPECT_EQ(text_of(record_.control_text1, record_.control_text1_units), u"alpha");
  EXPECT_EQ(text_of(record_.control_text2, record_.control_text2_units), u"\u03B2eta");  // 5 bytes, 4 units
  EXPECT_EQ(text_of(record_.control_text3, record_.control_text3_units), u"/opt/g/bin");
  EXPECT_EQ(text_of(record_.control_text4, record_.control_text4_units), u"plain");
  EXPECT_EQ(g_calls.s96, (std::vector<std::string>{"/opt/g/bin", "plain"}));
  EXPECT_EQ(g_calls.s94, g_calls.s96);
  EXPECT_EQ(g_calls.s94_block, (std::vector<bool>{true, true}));
  expect_reserved_zero(record_);
}

TEST_F(GridConfigTest, AnItemWithoutAControlBlockReadsTheOptions) {
  set_block(nullptr);
  halvex::option_set("OSENV.GRIDHOST", "node01");
  halvex::option_set("OSENV.GRIDPROCESSES", "2");
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(text_of(record_.host_name, record_.host_name_units), u"node01");
  EXPECT_EQ(record_.processes, 2);
}

TEST_F(GridConfigTest, FailuresStopTheLoadingAndKeepWhatWasFilled) {
  halvex::option_set("THREADS", "1");
  halvex::option_set("CPUCOUNT", "6");
  halvex::macro_set("BAD", "\xff");
  struct Case {
    const char* what;
    GridControlBlock block;
    bool resolve_fails_for_memory;
    int want;
    std::vector<bool> filled;  // control texts 1-4 present afterwards
    size_t s94_calls;
  };
  const Case cases[] = {
      {"text 1 is no UTF-8",
       {0, 0, 0, {{"\xc3", 1}, {"b", 1}, {"c", 1}, {"d", 1}}},
       false,
       GRID_STATUS_TRANSCODE,
       {false, false, false, false},
       0},
      {"unresolved reference",
       {0, 0, 0, {{"a", 1}, {"b", 1}, {"&nosuch", 7}, {"d", 1}}},
       false,
       GRID_STATUS_UNRESOLVED,
       {true, true, false, false},
       0},
      {"resolved text is no UTF-8",
       {0, 0, 0, {{"a", 1}, {"b", 1}, {"&bad", 4}, {"d", 1}}},
       false,
       GRID_STATUS_TRANSCODE,
       {true, true, false, false},
       1},
      {"no memory to resolve",
       {0, 0, 0, {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}},
       true,
       GRID_STATUS_NO_MEMORY,
       {true, true, false, false},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls = {};
    host_.take_log();
    GridControlBlock block = c.block;
    set_block(&block);
    auto resolve = runtime_->resolve_macro_text;
    if (c.resolve_fails_for_memory) runtime_->resolve_macro_text = resolve_no_memory;
    EXPECT_EQ(load(), c.want);
    runtime_->resolve_macro_text = resolve;
    const char16_t* texts[] = {record_.control_text1, record_.control_text2, record_.control_text3,
                               record_.control_text4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(texts[i] != nullptr, c.filled[i]) << "text " << i + 1;
    EXPECT_EQ(g_calls.s94.size(), c.s94_calls);
    if (c.s94_calls) {
      EXPECT_FALSE(g_calls.s94_block[0]);  // told that transcoding failed
    }
    // No grid processes: the thread rule still applies after a failure.
    EXPECT_EQ(record_.threads, 6);
    std::string log = host_.take_log();
    if (c.want == GRID_STATUS_UNRESOLVED) {
      EXPECT_NE(log.find("The macro references in the grid setting &nosuch could not be resolved"), std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log.find("grid setting"), std::string::npos) << log;
    }
  }
}

}  // namespace
