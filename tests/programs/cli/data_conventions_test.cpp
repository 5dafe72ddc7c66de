// Data as R and spreadsheets write it, through a whole step: NA and
// infinite bounds give the same estimate as the host's own empty cells, and
// a column that cannot be numeric names its first offending line.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/halvex_run.h"

namespace {

using censurv_test::HalvexRun;

// A fixed imputation seed: the two runs draw the same standard errors.
const char* kProgram =
    "proc censurv data=d outsurv=o imputation(seed=7);\n"
    "   time (lower, upper);\n"
    "run;\n";

// R's write.csv: NA for missing, Inf and -Inf for unbounded ends, CRLF line
// ends. The last two rows have infinite bounds pointing the wrong way
// (no finite time; an upper bound below every lower one) and cannot be used.
const char* kRWritten = "lower,upper\r\n0,5\r\n2,Inf\r\nNA,3\r\n-Inf,4\r\n1,1\r\n3,7\r\n4,NA\r\nInf,6\r\n5,-Inf\r\n";
// The same observations as the host writes them: empty cells, LF.
const char* kHostWritten = "lower,upper\n0,5\n2,\n,3\n,4\n1,1\n3,7\n4,\n";

TEST(DataConventions, RWrittenBoundsGiveTheHostEstimate) {
  HalvexRun r(kProgram, {{"d.csv", kRWritten}});
  HalvexRun h(kProgram, {{"d.csv", kHostWritten}});
  ASSERT_EQ(r.status, 0) << r.log;
  ASSERT_EQ(h.status, 0) << h.log;
  ASSERT_FALSE(h.file("o.csv").empty());
  EXPECT_EQ(r.file("o.csv"), h.file("o.csv"));
  EXPECT_NE(r.listing.find("Number of Observations Read                9"), std::string::npos) << r.listing;
  EXPECT_NE(r.listing.find("Number of Observations Used                7"), std::string::npos) << r.listing;
  // Kinds by hand: exact (1,1); right (2,Inf), (4,NA); left (0,5), (NA,3),
  // (-Inf,4); interval (3,7).
  EXPECT_NE(r.listing.find("7 1 (14.3%) 2 (28.6%)      3 (42.9%)     1 (14.3%)"), std::string::npos) << r.listing;
}

TEST(DataConventions, OldSpreadsheetLineEndsAreLineEnds) {
  std::string cr = kHostWritten;
  for (char& c : cr)
    if (c == '\n') c = '\r';
  HalvexRun r(kProgram, {{"d.csv", cr}});
  HalvexRun h(kProgram, {{"d.csv", kHostWritten}});
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.file("o.csv"), h.file("o.csv"));
}

TEST(DataConventions, ANonNumericTimeColumnNamesItsLine) {
  HalvexRun r(kProgram, {{"d.csv", "lower,upper\n0,5\n2,\n1,3 5\n3,7\n"}});
  EXPECT_EQ(r.status, 2) << r.log;
  EXPECT_NE(r.log.find("upper of"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("d.csv is read as character: line 4 holds \"3 5\""), std::string::npos) << r.log;
}

}  // namespace
