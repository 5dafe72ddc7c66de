// Numbers at the ends of the double range, in a program and in a data set
// alike: what a double holds (the subnormal numbers too) is a number; what
// it cannot hold, too large or not 0 and too small, is an ERROR naming its
// place, never a value read as another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/halvex_run.h"

namespace {

using censurv_test::HalvexRun;

const char* kRows = "lower,upper\n1,1\n0,3\n2,5\n4,4\n3,7\n";

TEST(NumberRange, ProgramNumbers) {
  const struct {
    const char* singular;
    int status;
    const char* log;  // a piece of the log, or null
  } cases[] = {
      {"1e-310", 0, nullptr},
      {"1e-400", 2, "p.hx, line 1, column 30: the number \"1e-400\" is out of range"},
      {"1e400", 2, "p.hx, line 1, column 30: the number \"1e400\" is out of range"},
  };
  for (const auto& c : cases) {
    HalvexRun r(
        std::string("proc censurv data=d singular=") + c.singular + " plots=none;\n time (lower, upper);\nrun;\n",
        {{"d.csv", kRows}});
    EXPECT_EQ(r.status, c.status) << c.singular << "\n" << r.log;
    if (c.log) EXPECT_NE(r.log.find(c.log), std::string::npos) << r.log;
    else EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
  }
}

TEST(NumberRange, DataCells) {
  // 1e-300 and 1e-310 are the same positive time as far as the order goes:
  // both above 0, so (0, tiny) is left-censored, not exact at 0.
  HalvexRun ok("proc censurv data=d plots=none;\n time (lower, upper);\nrun;\n",
               {{"d.csv", std::string(kRows) + "0,1e-310\n"}});
  EXPECT_EQ(ok.status, 0) << ok.log;
  EXPECT_NE(ok.listing.find("Number of Observations Used                6"), std::string::npos) << ok.listing;
  for (const char* cell : {"1e-400", "1e400"}) {
    HalvexRun r("proc censurv data=d plots=none;\n time (lower, upper);\nrun;\n",
                {{"d.csv", std::string(kRows) + "0," + cell + "\n"}});
    EXPECT_EQ(r.status, 2) << cell << "\n" << r.log;
    EXPECT_NE(r.log.find(std::string("d.csv, line 7: the number \"") + cell + "\" is out of range"), std::string::npos)
        << r.log;
  }
}

// Inf and -Inf are numbers, but not levels: as a TEST or STRATA value they
// are read as missing, and the log says so, naming the first place, the
// value and how many there are in the group.
TEST(NumberRange, InfiniteGroupingValuesAreNamed) {
  const char* csv = "b,g,lower,upper\n1,1,0,3\n1,1,2,5\n1,Inf,1,4\n1,2,3,7\n2,2,0,2\n2,-Inf,1,2\n2,-inf,2,3\n2,1,1,6\n";
  const struct {
    const char* statements;
    const char* used;                   // hand count: rows with a finite g
    std::vector<std::string> warnings;  // in order
  } cases[] = {
      {" test g;\n",
       "Number of Observations Used                5",
       {"d.csv, line 4: the TEST variable g is Inf, which is read as a missing value; in all, 3 "
        "observations have an infinite g."}},
      {" strata g;\n", "Number of Observations Used                5", {"d.csv, line 4: the STRATA variable g is Inf"}},
      {" test g;\n by b;\n",
       "Number of Observations Used                3",
       {"d.csv, line 4: the TEST variable g is Inf, which is read as a missing value; in all, 1 "
        "observation has an infinite g.",
        "d.csv, line 7: the TEST variable g is -Inf, which is read as a missing value; in all, 2 "
        "observations have an infinite g."}},
  };
  for (const auto& c : cases) {
    HalvexRun r(std::string("proc censurv data=d plots=none;\n time (lower, upper);\n") + c.statements + "run;\n",
                {{"d.csv", csv}});
    EXPECT_EQ(r.status, 1) << c.statements << r.log;
    EXPECT_NE(r.listing.find(c.used), std::string::npos) << c.statements << r.listing;
    size_t at = 0;
    for (const std::string& w : c.warnings) {
      at = r.log.find(w, at);
      EXPECT_NE(at, std::string::npos) << c.statements << w << "\n" << r.log;
      if (at == std::string::npos) break;
    }
  }
}

}  // namespace
