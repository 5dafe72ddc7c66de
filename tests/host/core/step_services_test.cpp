// Step exit, return codes, the refusal rule, pools, host_snprintf, the
// catalogue and the log classes.
#include <gtest/gtest.h>

#include <cstring>

#include "host/core/catalog.h"
#include "host/core/log.h"
#include "host/core/pools.h"
#include "host/core/session.h"
#include "support/host/host_access.h"
#include "tests/common/test_host.h"

namespace {

using censurv_test::TestHost;

TEST(StepExit, ReturnsOrUnwindsByCode) {
  const int returning[] = {0, 4, 108, 112, 120, 1012, 2000};
  const int ending[] = {1008, 1016, 1020, 3000, 9999};
  for (int code : returning) {
    TestHost host;
    EXPECT_NO_THROW(host_step_exit(code, 0)) << code;
    EXPECT_EQ(host.end_step(), code);
  }
  for (int code : ending) {
    TestHost host;
    EXPECT_THROW(host_step_exit(code, 0), halvex::StepUnwind) << code;
    EXPECT_EQ(host.end_step(), code);
  }
}

TEST(StepExit, CodeIsTheMaximumAndANegativeStatusIsAnError) {
  TestHost host;
  host_step_exit(108, 0);
  host_step_exit(4, 0);
  EXPECT_EQ(halvex::step_code(), 108);
  halvex::step_raise(-2);  // a failed host call
  EXPECT_EQ(halvex::step_code(), STEP_RC_ERROR);
  EXPECT_EQ(host.end_step(), STEP_RC_ERROR);
}

TEST(StepExit, CodesOf2000BeforeTheFirstPassRefuseTheData) {
  {
    TestHost host;
    host_step_exit(STEP_RC_INVALID, 0);  // a refused statement value
    EXPECT_TRUE(halvex::step_refused_before_data());
  }
  {
    TestHost host;
    host_step_exit(STEP_RC_VALUE_IGNORED, 0);
    EXPECT_FALSE(halvex::step_refused_before_data());
  }
  {
    TestHost host;
    halvex::step_mark_data_phase();
    host_step_exit(STEP_RC_INVALID, 0);  // raised while analysing: data was read
    EXPECT_FALSE(halvex::step_refused_before_data());
  }
}

int g_cleanup_calls = 0;
void count_cleanup() { ++g_cleanup_calls; }
void failing_cleanup() { host_step_exit(STEP_RC_INTERNAL, 0); }

TEST(StepExit, CleanupsRunAtStepEndOnce) {
  TestHost host;
  g_cleanup_calls = 0;
  host_register_cleanup(count_cleanup);
  host_register_cleanup(count_cleanup);  // registered once
  host_register_cleanup(failing_cleanup);
  EXPECT_EQ(g_cleanup_calls, 0);
  EXPECT_EQ(host.end_step(), STEP_RC_INTERNAL);
  EXPECT_EQ(g_cleanup_calls, 1);
  EXPECT_EQ(host.end_step(), 0);  // the next step has none
  EXPECT_EQ(g_cleanup_calls, 1);
}

TEST(Pools, ZeroFillOwnBlocksAndDestroyAsAWhole) {
  TestHost host;
  long live = halvex::live_pool_count();
  HostPool* a = host_pool_create(8192, 8192, 4);
  HostPool* b = host_pool_create(8192, 8192, 4);
  auto* z = static_cast<unsigned char*>(host_pool_alloc(a, 4096, 0x3006));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(z[i], 0);
  void* other = host_pool_alloc(a, 10, 0);
  EXPECT_EQ(halvex::pool_block_count(a), 2u);
  host.take_log();
  host_pool_free(b, other);  // not b's block: refused and reported
  EXPECT_NE(host.take_log().find("does not own it"), std::string::npos);
  EXPECT_EQ(halvex::pool_block_count(a), 2u);
  host_pool_free(a, other);
  EXPECT_EQ(halvex::pool_block_count(a), 1u);
  host_pool_destroy(a);
  host_pool_destroy(b);
  EXPECT_EQ(halvex::live_pool_count(), live);
}

TEST(HostSnprintf, ReturnsTheCharactersWritten) {
  TestHost host;
  char buf[8];
  EXPECT_EQ(host_snprintf(buf, sizeof buf, "%s", "abc"), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(host_snprintf(buf, sizeof buf, "%s", "abcdefghijkl"), 7);  // not 12
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(host_snprintf(buf, 0, "%d", 5), 0);
}

TEST(Log, ClassCodesBecomePrefixes) {
  TestHost host;
  host.take_log();
  host_log_printf("%%1zbad %d", 1);
  host_log_printf("%%2zcareful");
  host_log_printf("%%3zfyi");
  host_log_printf("plain %s", "line");
  EXPECT_EQ(host.take_log(), "ERROR: bad 1\nWARNING: careful\nNOTE: fyi\nplain line\n");
}

TEST(Catalogue, SubstitutesTypedArguments) {
  HostMsgArg args[] = {host_arg_text("TIME"), host_arg_int(-3), host_arg_double(0.25), host_arg_text("abcdef", 3)};
  EXPECT_EQ(halvex::substitute_args("{1} has {2} and {3}; {4}{9}", args, 4), "TIME has -3 and 0.25; abc");
  // Host missing values are shown by their letter.
  double special;
  uint64_t bits = 0xFFFFB60000000000ull;  // .I
  std::memcpy(&special, &bits, sizeof special);
  HostMsgArg m = host_arg_double(special);
  EXPECT_EQ(halvex::arg_to_text(m), ".I");
  // An uncatalogued message still shows its set, number and arguments.
  EXPECT_EQ(halvex::catalog_format(999, 7, args, 2), "Message 999.7: TIME, -3");
}

// A sentence given as an argument brings its own period; the message does
// not add a second one. Values and ellipses stay as they are.
TEST(Catalogue, ASentenceArgumentEndsTheMessageOnce) {
  const struct {
    HostMsgArg arg;
    const char* text;
    const char* expected;
  } cases[] = {
      {host_arg_text("the file does not exist."), "cannot be used: {1}.", "cannot be used: the file does not exist."},
      {host_arg_text("the file does not exist"), "cannot be used: {1}.", "cannot be used: the file does not exist."},
      {host_arg_text("."), "the value {1}.", "the value .."},
      {host_arg_double(2.5), "the value {1}.", "the value 2.5."},
      {host_arg_text("a.b."), "named {1}; next", "named a.b.; next"},
  };
  for (const auto& c : cases) EXPECT_EQ(halvex::substitute_args(c.text, &c.arg, 1), c.expected) << c.text;
}

}  // namespace
