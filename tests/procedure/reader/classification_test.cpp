// Censoring kinds from the two time boundaries, weights from frequencies,
// and the mixed-radix strata. Expected values follow the classification
// rules by hand.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "procedure/reader/stratum_layout.h"
#include "procedure/reader/time_classification.h"
#include "hostif/missing_value.h"

namespace {

const double kMissing = ordinary_missing();
const double kInf = std::numeric_limits<double>::infinity();

// Each pair of bounds is classified alone, and time1 and time2 are not always L and R. A
// left-censored pair carries its upper bound in time1 and 0 in time2, so (missing, 5) becomes (5,
// 0); a right-censored one puts DBL_MAX in time2, so (2, missing) becomes (2, DBL_MAX). Exact and
// interval pairs keep their bounds in order.
TEST(Classification, TimeBoundaries) {
  struct Case {
    double L, R;
    bool used;
    // Compared for used pairs only, like t1 and t2. In the rows with used = false, CENSOR_EXACT,
    // 0, 0 merely fill the columns and promise nothing about the result.
    CensorCode code;
    double t1, t2;
    const char* why;
  };
  const Case cases[] = {
      {3, 3, true, CENSOR_EXACT, 3, 3, "L = R: exact"},
      {0, 0, true, CENSOR_EXACT, 0, 0, "0, 0: exact at 0"},
      {kMissing, 0, true, CENSOR_EXACT, 0, 0, "L missing, R = 0: exact at 0"},
      {kMissing, 5, true, CENSOR_LEFT, 5, 0, "L missing: left-censored, R first"},
      {0, 5, true, CENSOR_LEFT, 5, 0, "L = 0: left-censored"},
      {-kInf, 5, true, CENSOR_LEFT, 5, 0, "L = -inf counts as missing"},
      {2, kMissing, true, CENSOR_RIGHT, 2, DBL_MAX, "R missing: right-censored"},
      {2, kInf, true, CENSOR_RIGHT, 2, DBL_MAX, "R = +inf counts as missing"},
      {2, 5, true, CENSOR_INTERVAL, 2, 5, "L < R: interval"},
      {5, 2, false, CENSOR_EXACT, 0, 0, "L > R: not used"},
      {-1, 2, false, CENSOR_EXACT, 0, 0, "negative L: not used"},
      {-2, -1, false, CENSOR_EXACT, 0, 0, "both negative: not used"},
      {-1, -1, false, CENSOR_EXACT, 0, 0, "negative exact: not used"},
      {-1, kMissing, false, CENSOR_EXACT, 0, 0, "negative L, R missing: not used"},
      {kMissing, kMissing, false, CENSOR_EXACT, 0, 0, "both missing: not used"},
      {0, kMissing, false, CENSOR_EXACT, 0, 0, "0 and R missing: no information"},
      {kMissing, -3, false, CENSOR_EXACT, 0, 0, "L missing, R negative: not used"},
      {std::nan(""), 4, true, CENSOR_LEFT, 4, 0, "a NaN counts as missing"},
      // An infinity pointing the wrong way is no missing bound but a value
      // beyond every time: the order rules refuse it.
      {kInf, 5, false, CENSOR_EXACT, 0, 0, "L = +inf: no finite time"},
      {kInf, kInf, false, CENSOR_EXACT, 0, 0, "L = R = +inf: no finite time"},
      {kInf, kMissing, false, CENSOR_EXACT, 0, 0, "L = +inf, R missing: no finite time"},
      {2, -kInf, false, CENSOR_EXACT, 0, 0, "R = -inf: below L"},
      {kMissing, -kInf, false, CENSOR_EXACT, 0, 0, "L missing, R = -inf: R below 0"},
      {-kInf, kInf, false, CENSOR_EXACT, 0, 0, "both unbounded: no information"},
      {-kInf, 0, true, CENSOR_EXACT, 0, 0, "L = -inf, R = 0: exact at 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ClassifiedTimes k = classify_time_interval(c.L, c.R);
    EXPECT_EQ(k.used, c.used);
    if (!c.used) continue;
    EXPECT_EQ(k.code, c.code);
    EXPECT_EQ(k.time1, c.t1);
    EXPECT_EQ(k.time2, c.t2);
  }
}

// The reason a row is not used, which the log reports per reason.
TEST(Classification, WhyARowIsNotUsed) {
  struct Case {
    double L, R;
    TimeFault fault;
  };
  // Where several reasons could fit, the row pins down which one is reported. (-1, missing) is
  // negative, not no_bounds, and (+inf, 5) is infinite_lower although L is also above R. An R of
  // -inf is lower_above_upper when L is 2, but negative when L is missing, as there is then no
  // lower bound to compare with.
  const Case cases[] = {
      {3, 3, TimeFault::none},
      {kMissing, kMissing, TimeFault::no_bounds},
      {0, kMissing, TimeFault::no_bounds},
      {-kInf, kInf, TimeFault::no_bounds},
      {kMissing, -3, TimeFault::negative},
      {-1, kMissing, TimeFault::negative},
      {-1, 2, TimeFault::negative},
      {-1, -1, TimeFault::negative},
      {kMissing, -kInf, TimeFault::negative},
      {kInf, 5, TimeFault::infinite_lower},
      {kInf, kMissing, TimeFault::infinite_lower},
      {5, 2, TimeFault::lower_above_upper},
      {2, -kInf, TimeFault::lower_above_upper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.L << ", " << c.R);
    const ClassifiedTimes k = classify_time_interval(c.L, c.R);
    // The two fields must agree: a pair is used exactly when its fault is none.
    EXPECT_EQ(k.used, c.fault == TimeFault::none);
    EXPECT_EQ(k.fault, c.fault);
  }
}

// A frequency is cut to its whole part, so 2.7 counts as 2. A result of 0 marks an observation
// that is not used: values below 1, missing and +inf all give it.
TEST(Classification, FrequencyWeights) {
  struct Case {
    double f;
    int64_t weight;
  };
  // The last rows straddle 2^31: 2147483647.9 still cuts to 2147483647, while 2147483648 and
  // larger finite values give WEIGHT_LIMIT. Infinity does not; it gives 0.
  const Case cases[] = {
      {1, 1},
      {2.7, 2},
      {3, 3},
      {0.5, 0},
      {0, 0},
      {-1, 0},
      {-0.5, 0},
      {kMissing, 0},
      {kInf, 0},
      {2147483647.9, 2147483647},
      {2147483648.0, WEIGHT_LIMIT},
      {1e300, WEIGHT_LIMIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(frequency_weight(c.f), c.weight);
  }
}

TEST(StratumLayout, MixedRadixIndexAndDigits) {
  // Levels per variable, so valid levels are 0 to 1 for the first and 0 to 2 for the second.
  const std::vector<int32_t> counts = {2, 3};
  EXPECT_EQ(strata_count(counts), 6);
  // The product over no variables is 1: without STRATA variables all observations share one
  // stratum.
  EXPECT_EQ(strata_count(std::vector<int32_t>{}), 1);
  // index = l1 * 3 + l2, the last variable fastest.
  const int32_t pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
  // Checks both directions, so that index and digits stay inverses: levels (1, 2) give 1 * 3 + 2 =
  // 5, and 5 gives back the digits 5 / 3 = 1 and 5 % 3 = 2.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stratum_index(std::vector<int32_t>{pairs[i][0], pairs[i][1]}, counts), i);
    EXPECT_EQ(stratum_digit(i, counts, 0), pairs[i][0]);
    EXPECT_EQ(stratum_digit(i, counts, 1), pairs[i][1]);
  }
  // A level the observation does not have has no stratum.
  EXPECT_EQ(stratum_index(std::vector<int32_t>{-1, 2}, counts), -1);
  // Level 3 is one past the second variable's last; taken as it is, it would give 1 * 3 + 3 = 6,
  // beyond the six strata 0 to 5.
  EXPECT_EQ(stratum_index(std::vector<int32_t>{1, 3}, counts), -1);
}

TEST(StratumLayout, CountsBeyond32BitsAreRefused) {
  EXPECT_EQ(strata_count(std::vector<int32_t>{46340, 46340}), 2147395600);  // 46340^2 < 2^31
  EXPECT_EQ(strata_count(std::vector<int32_t>{46341, 46341}), -1);          // 2147488281 > 2^31 - 1
  EXPECT_EQ(strata_count(std::vector<int32_t>{65536, 65536, 65536}), -1);   // would wrap 64 bits unchecked
  // The limit itself is still accepted, and a variable with a single level leaves the count
  // unchanged.
  EXPECT_EQ(strata_count(std::vector<int32_t>{2147483647, 1}), 2147483647);
}

}  // namespace
