// Times at the ends of the double range, through a whole step: every usable
// row keeps its Turnbull interval whatever the order of the rows.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/halvex_run.h"

namespace {

using censurv_test::HalvexRun;

const char* kProgram =
    "proc censurv data=d outsurv=o impute(seed=7);\n"
    "   time (lower, upper);\n"
    "run;\n";

// Right-censored at 2, an interval (100, 200) and an exact time at the
// largest double. The likelihood is p1 * p2 * (p1 + p2) over the interval
// (100, 200) and the point at DBL_MAX, largest at p1 = p2 = 1/2: S is 1/2
// after the first and 0 after the second.
const char* kRows[] = {"2,\n", "100,200\n", "1.7976931348623157e308,1.7976931348623157e308\n"};

TEST(ExtremeTimes, AnExactTimeAtTheLargestDoubleKeepsItsMassInEveryRowOrder) {
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
  std::string first;
  for (const auto& order : orders) {
    std::string csv = "lower,upper\n";
    for (int i : order) csv += kRows[i];
    HalvexRun r(kProgram, {{"d.csv", csv}});
    ASSERT_EQ(r.status, 0) << r.log;
    const std::string o = r.file("o.csv");
    // The interval's row (its shifted ends lie just inside 100 and 200),
    // then the point, written with both its ends as an exact 50 is (50,50);
    // an empty right end would read as unbounded.
    const size_t at = o.find("\n100.0");
    ASSERT_NE(at, std::string::npos) << o;
    const std::string line = o.substr(at + 1, o.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(",0.5,0.5,"), std::string::npos) << line;
    EXPECT_NE(o.find("\n1.7976931348623157e+308,1.7976931348623157e+308,0,1,"), std::string::npos) << o;
    if (first.empty()) first = o;
    EXPECT_EQ(o, first);
  }
}

}  // namespace
