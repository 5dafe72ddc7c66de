// Control characters from data never reach the terminal: an escape
// sequence in a CLASS value or a label is shown with '?' in place of each
// control in the listing and the log, as in the HTML report.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/halvex_run.h"

namespace {

using censurv_test::HalvexRun;

// The bytes a line of the listing or the log may hold below blank: tab and
// line end only; DEL never.
std::string first_control(const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) return "byte " + std::to_string(u);
  }
  return "";
}

// Clears the screen, retitles the window and rings the bell.
const std::string kLevel =
    "\x1b[2J\x1b]0;x\x07"
    "A";
const std::string kShown = "?[2J?]0;x?A";

TEST(ControlCharacters, NeverReachTheListingOrTheLog) {
  const std::string data =
      "g,lower,upper,arm\n"
      "1,0,2,a\n1,1,3,a\n1,2,5," +
      kLevel + "\n1,4,6," + kLevel +
      "\n"
      "2,1,4,a\n2,3,7," +
      kLevel + "\n2,0,3,a\n2,2,6," + kLevel + "\n";
  // The label of the time variable has a DEL and an escape in it.
  const std::string sidecar =
      "{\"label\": \"d\", \"columns\": {\"lower\": {\"label\": \"Left\\u007f\\u001b[31mend\"}}}\n";
  HalvexRun run(
      "proc censurv data=d;\n time (lower, upper);\n test arm;\nrun;\n"
      "proc censurv data=d;\n by arm;\n time (lower, upper);\nrun;\n",
      {{"d.csv", data}, {"d.meta.json", sidecar}});
  EXPECT_EQ(first_control(run.listing), "");
  EXPECT_EQ(first_control(run.log), "");
  // The level is still there to be read, in the test's table and in the
  // log's BY-group line (a BY variable that is not sorted is named there).
  EXPECT_NE(run.listing.find(kShown), std::string::npos) << run.listing;
  EXPECT_NE(run.log.find(kShown), std::string::npos) << run.log;
}

// A line end in a value cannot start a line of the log of its own: a
// CLASS level that reads "ERROR: forged" after its line end stays within
// the message that names it.
TEST(ControlCharacters, ALineEndInAValueForgesNoLogLine) {
  const std::string data =
      "g,lower,upper,arm\n"
      "1,0,2,a\n1,1,3,a\n1,2,5,\"R\nERROR: forged\"\n1,4,6,a\n"
      "2,1,4,\"R\nERROR: forged\"\n2,3,7,a\n";
  HalvexRun run("proc censurv data=d;\n test arm;\n time (lower, upper);\nrun;\n", {{"d.csv", data}});
  ASSERT_NE(run.log.find("ERROR: forged"), std::string::npos) << run.log;
  for (const char* start : {"\nERROR: forged", "\nWARNING:", "\nNOTE: forged"})
    EXPECT_EQ(run.log.find(start), std::string::npos) << run.log;
  EXPECT_NE(run.status, 2) << run.log;
}

}  // namespace
