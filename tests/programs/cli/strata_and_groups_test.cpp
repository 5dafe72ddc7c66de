// Steps with STRATA and TEST variables as a user runs them: the listing's
// stratum headings, the levels of a TEST variable under a narrow CLASS
// width with and without worker threads, a test that was asked for and
// could not be made, and the log's account of rows that were not used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/halvex_run.h"
#include "tests/common/test_host.h"

namespace {

using censurv_test::HalvexRun;

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Two strata, each with both groups.
const char* kTwoByTwo =
    "l,r,s,treatment\n1,3,A,Rad\n2,5,A,RadChem\n4,,A,Rad\n0,6,A,RadChem\n"
    "3,7,B,Rad\n5,,B,Rad\n2,4,B,Rad\n6,9,B,RadChem\n";

TEST(StrataAndGroups, EachStratumHeadingComesOnceAboveItsGroups) {
  HalvexRun run("proc censurv data=d; time (l, r); strata s; test treatment; run;\n", {{"d.csv", kTwoByTwo}},
                {"--html", "report.html"});
  ASSERT_EQ(run.status, 0) << run.log;
  const std::string html = run.file("report.html");
  for (const char* heading : {"Stratum 1: s = A", "Stratum 2: s = B"}) {
    EXPECT_EQ(count(run.listing, heading), 1u) << heading << "\n" << run.listing;
    EXPECT_EQ(count(html, heading), 1u) << heading;
  }
  EXPECT_EQ(count(run.listing, "== Stratum 1 =="), 1u) << run.listing;
  EXPECT_EQ(count(run.listing, "== Stratum 2 =="), 1u) << run.listing;
  // Every group still has its own heading, below its stratum's.
  EXPECT_EQ(count(run.listing, "Group 1: treatment = Rad\n"), 2u) << run.listing;
  EXPECT_EQ(count(run.listing, "Group 2: treatment = RadChem\n"), 2u) << run.listing;
  const size_t s2 = run.listing.find("Stratum 2: s = B");
  const size_t g2 = run.listing.find("Group 2: treatment = RadChem");
  ASSERT_NE(s2, std::string::npos);
  EXPECT_LT(g2, s2);  // stratum 1's second group comes before stratum 2
}

// The cosmesis treatments Rad (46 rows) and RadChem (48) under TRUNCATE=n:
// at 3 characters both read "Rad" and form one level; from 7 on they stay
// apart. Worker threads must read the same levels as the reading thread.
TEST(StrataAndGroups, TruncatedLevelsAreTheSameWithWorkerThreads) {
  const std::string data = censurv_test::read_file(censurv_test::test_data("cosmesis.csv"));
  ASSERT_FALSE(data.empty());
  for (int width : {3, 10, 12, 20}) {
    SCOPED_TRACE(width);
    std::vector<std::string> listings;
    for (bool threads : {false, true}) {
      const std::string program =
          std::string(threads ? "options threads cpucount=2;\n%let _testthreadzlev=1;\n" : "options nothreads;\n") +
          "proc censurv data=cosmesis missing notable impute(seed=7); time (lower, upper); test treatment; class / truncate=" +
          std::to_string(width) + "; run;\n";
      HalvexRun run(program, {{"cosmesis.csv", data}});
      EXPECT_NE(run.listing.find("Number of Observations Used                94"), std::string::npos)
          << run.listing << run.log;
      if (width == 3) {
        EXPECT_NE(run.log.find("NOTE: Group 1: treatment = Rad\n"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("Group 2:"), std::string::npos) << run.log;
      } else {
        EXPECT_NE(run.log.find("NOTE: Group 2: treatment = RadChem\n"), std::string::npos) << run.log;
      }
      EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
      listings.push_back(run.listing);
    }
    EXPECT_EQ(listings[0], listings[1]);
  }
}

}  // namespace
