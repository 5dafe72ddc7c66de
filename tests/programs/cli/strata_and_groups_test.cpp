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

using censurv_test::count;
using censurv_test::HalvexRun;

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
    // The heading itself, once (the contents and the graphs name the stratum too).
    EXPECT_EQ(count(html, std::string("<p class=\"heading\">") + heading + "</p>"), 1u) << heading;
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
          "proc censurv data=cosmesis missing notable impute(seed=7); time (lower, upper); test treatment; class / "
          "truncate=" +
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
      // A TRUNCATE= wider than the values shows them as they are, with no
      // byte from beyond them.
      EXPECT_EQ(run.listing.find('\0'), std::string::npos) << run.listing;
      listings.push_back(run.listing);
    }
    EXPECT_EQ(listings[0], listings[1]);
  }
}

// A test of equality that cannot be made is a warning naming what is
// missing: a TEST level whose rows are all unusable, a stratum without a
// group. With NOTEST no test was asked for, and the note alone stands.
TEST(StrataAndGroups, ATestThatCannotBeMadeIsAWarning) {
  // Every "Other" row has its lower bound above its upper one.
  const char* one_level_unusable =
      "l,r,treatment\n1,3,Rad\n2,5,RadChem\n4,,Rad\n0,6,RadChem\n7,2,Other\n9,8,Other\n3,,RadChem\n";
  struct Case {
    const char* program;
    const char* data;
    int status;
    const char* warning;  // "" for none
    const char* note;
  };
  const Case cases[] = {
      {"proc censurv data=d; time (l, r); test treatment; run;\n", one_level_unusable, 1,
       "WARNING: No test of equality of survival was made: Group 1: treatment = Other has no usable observations.\n",
       "NOTE: Group 1: treatment = Other has no observations in the data.\n"},
      {"proc censurv data=d; time (l, r); strata s; test treatment; run;\n",
       "l,r,s,treatment\n1,3,A,Rad\n2,5,A,RadChem\n4,,A,Rad\n0,6,A,RadChem\n3,7,B,Rad\n5,,B,Rad\n2,4,B,Rad\n", 1,
       "WARNING: No test of equality of survival was made: Group 2: treatment = RadChem has no usable observations "
       "in Stratum 2: s = B.\n",
       "NOTE: Group 2: treatment = RadChem has no observations in Stratum 2: s = B.\n"},
      {"proc censurv data=d; time (l, r); test treatment / notest; run;\n", one_level_unusable, 0, "",
       "NOTE: Group 1: treatment = Other has no observations in the data.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    HalvexRun run(c.program, {{"d.csv", c.data}});
    EXPECT_EQ(run.status, c.status) << run.log;
    if (*c.warning != '\0') {
      EXPECT_EQ(count(run.log, c.warning), 1u) << run.log;
      EXPECT_NE(run.log.find("ended with return code 4."), std::string::npos) << run.log;
    } else {
      EXPECT_EQ(run.log.find("WARNING"), std::string::npos) << run.log;
    }
    EXPECT_NE(run.log.find(c.note), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Stratum 1:."), std::string::npos) << run.log;
    EXPECT_EQ(run.listing.find("Test of Equality"), std::string::npos) << run.listing;
  }
}

// Data of one group leave nothing to compare: the test asked for is a
// WARNING, and the step's code says a result is missing.
TEST(StrataAndGroups, ATestOverOneGroupIsAWarning) {
  HalvexRun run("proc censurv data=d; time (l, r); test treatment; run;\n",
                {{"d.csv", "l,r,treatment\n1,3,Rad\n2,5,Rad\n4,,Rad\n0,6,Rad\n"}});
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_EQ(
      count(run.log, "WARNING: The tests of equality of survival are not done because the data have only one group.\n"),
      1u)
      << run.log;
  EXPECT_NE(run.log.find("ended with return code 4."), std::string::npos) << run.log;
  EXPECT_EQ(run.listing.find("Test of Equality"), std::string::npos) << run.listing;
}

// Rows that are not used are told in the log, one line per reason with
// their count and the data file's lines of the first five.
TEST(StrataAndGroups, RowsNotUsedAreToldPerReasonWithTheirLines) {
  // Lines (the header is line 1): 2-3 used; 4 and 6 both bounds missing;
  // 5 lower above upper; 7 a negative bound; 8 no stratum; 9 FREQ 0;
  // 10-16 seven rows lower above upper, of which 10 to 13 are shown after 5.
  std::string csv = "l,r,s,f\n1,3,A,1\n2,5,B,2\n,,A,1\n9,4,A,1\n0,,B,1\n-1,4,A,1\n3,6,,1\n2,7,B,0\n";
  for (int i = 0; i < 7; ++i) csv += "8,1,B,1\n";
  HalvexRun run("proc censurv data=d notable plots=none; time (l, r); strata s; freq f; run;\n", {{"d.csv", csv}});
  EXPECT_EQ(run.status, 0) << run.log;
  const char* lines[] = {
      "NOTE: 1 observation of WORK.D was not used: the FREQ value is missing, negative or below 1 (line 9).\n",
      "NOTE: 1 observation of WORK.D was not used: a STRATA or TEST value is missing (line 8).\n",
      "NOTE: 2 observations of WORK.D were not used: the upper bound is missing and the lower bound is missing or 0 "
      "(lines 4, 6).\n",
      "NOTE: 1 observation of WORK.D was not used: a bound is negative (line 7).\n",
      "NOTE: 8 observations of WORK.D were not used: the lower bound is above the upper bound "
      "(lines 5, 10, 11, 12, 13, ...).\n",
  };
  for (const char* line : lines) EXPECT_EQ(count(run.log, line), 1u) << line << "\n" << run.log;
  // The counts the tables keep are unchanged: 15 read, 2 used.
  EXPECT_NE(run.listing.find("Number of Observations Read                15"), std::string::npos) << run.listing;
  EXPECT_NE(run.listing.find("Number of Observations Used                2"), std::string::npos) << run.listing;
}

// Under BY groups the lines are the file's own, and each group tells its own rows.
TEST(StrataAndGroups, RowsNotUsedInByGroupsKeepTheFilesLines) {
  const char* csv = "b,l,r\n1,1,3\n1,,\n1,2,4\n2,5,1\n2,1,2\n2,0,3\n";
  HalvexRun run("proc censurv data=d notable plots=none; by b; time (l, r); run;\n", {{"d.csv", csv}});
  EXPECT_EQ(run.status, 0) << run.log;
  const size_t first = run.log.find(
      "NOTE: 1 observation of WORK.D was not used: the upper bound is missing and the lower bound is missing or 0 "
      "(line 3).\n");
  const size_t second =
      run.log.find("NOTE: 1 observation of WORK.D was not used: the lower bound is above the upper bound (line 5).\n");
  EXPECT_NE(first, std::string::npos) << run.log;
  EXPECT_NE(second, std::string::npos) << run.log;
  EXPECT_LT(first, second);
}

}  // namespace
