// Thread-option switches and random seeds through a test host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/glue/host_glue.h"
#include "support/host/host_access.h"
#include "tests/common/test_host.h"

TEST(TestThreadOption, GeneralAndKeyedSwitches) {
  struct Case {
    const char* general;
    const char* keyed;
    int want;
  };
  const Case cases[] = {
      {nullptr, "0", 0},  // unset general takes the keyed value
      {"1", "0", 1},      // a general 1 is not lowered
      {nullptr, nullptr, -1}, {"0", "1", 1}, {"0", nullptr, 0}, {".", nullptr, -1},  // missing counts as unset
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

TEST(SetRandomSeed, ClockSeedIsTheFractionOfTheCurrentSecond) {
  // Without a valid seed the seed is floor(frac(t) · 1e9) + 1 with t the
  // time of day in seconds: so it follows the milliseconds of the current
  // second (1,000,000 apart), read here from the system clock around the
  // call. A clock counting from the session's start gave 1 in a first step.
  censurv_test::TestHost host;
  using namespace std::chrono;
  auto ms_now = [] { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); };
  for (int round = 0; round < 3; ++round) {
    const int64_t before = ms_now();
    const int64_t clock = host_clock_ms();
    int32_t seed = 0;
    set_random_seed(&seed, 0);
    const int64_t after = ms_now();
    // The host's clock is the time of day (taken between the two readings).
    EXPECT_LE((clock - before % 86400000 + 86400000) % 86400000, after - before) << clock;
    bool matches = false;
    for (int64_t ms = before; ms <= after && !matches; ++ms) {
      const int64_t want = (ms % 1000) * 1000000 + 1;
      matches = seed >= want - 1 && seed <= want + 1;  // the seed's own rounding
    }
    EXPECT_TRUE(matches) << seed << " from the clock between " << before << " and " << after;
  }
}
