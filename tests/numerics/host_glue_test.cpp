// Thread-option switches and random seeds through a test host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/glue/host_glue.h"
#include "support/host_access.h"
#include "tests/common/test_host.h"

TEST(TestThreadOption, GeneralAndKeyedSwitches) {
  struct Case { const char* general; const char* keyed; int want; };
  const Case cases[] = {
      {nullptr, "0", 0},   // unset general takes the keyed value
      {"1", "0", 1},       // a general 1 is not lowered
      {nullptr, nullptr, -1},
      {"0", "1", 1},
      {"0", nullptr, 0},
      {".", nullptr, -1},  // missing counts as unset
  };
  for (const Case& c : cases) {
    censurv_test::TestHost host;
    // Session macro variables outlive a step: "unset" is written as the
    // missing value, which counts as unset.
    host_set_macro_var("_testthread", c.general ? c.general : ".");
    host_set_macro_var("_testthreadzlev", c.keyed ? c.keyed : ".");
    // The key is read up to its width only: no terminator needed.
    const char key[4] = {'z', 'l', 'e', 'v'};
    EXPECT_EQ(test_thread_option(key, 4), c.want) << (c.general ? c.general : "-") << "/" << (c.keyed ? c.keyed : "-");
  }
}

TEST(SetRandomSeed, ValidSeedsKeptOthersFromTheClock) {
  censurv_test::TestHost host;
  for (int32_t bad : {0, -5, 2147483647}) {
    int32_t seed = bad;
    set_random_seed(&seed, 0);
    EXPECT_GE(seed, 1);
    EXPECT_LE(seed, 1000000000);
  }
  int32_t seed = 2147483646;
  EXPECT_EQ(set_random_seed(&seed, 0), 2147483646);
  seed = 12345;
  EXPECT_EQ(set_random_seed(&seed, 1), 0);
  ASSERT_NE(host_get_macro_var("SYSRANDOM"), nullptr);
  EXPECT_EQ(std::atof(host_get_macro_var("SYSRANDOM")), 12345.0);
  seed = 0;
  set_random_seed(&seed, 2);
  EXPECT_EQ(seed, 0);
  ASSERT_NE(host_get_macro_var("SYSRANEND"), nullptr);
  EXPECT_EQ(std::atof(host_get_macro_var("SYSRANEND")), 0.0);
}
