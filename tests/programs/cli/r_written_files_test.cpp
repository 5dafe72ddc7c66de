// Files as R writes them, through whole steps. `tests/data/cosmesis_r_na.csv`
// is R's write.csv of the cosmesis data with a text column grp that is
// missing (NA, unquoted) in six rows, and a text column site whose value
// "NA" (quoted) is a site's name. R's write.csv2 separates by ';', which is
// said as such.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/common/halvex_run.h"
#include "tests/common/test_host.h"

namespace {

using censurv_test::HalvexRun;

std::string r_file() { return censurv_test::read_file(censurv_test::test_data("cosmesis_r_na.csv")); }

// The same file as the host writes missing values: every unquoted NA cell
// empty, the quoted cells as they are.
std::string with_empty_cells(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out;
  while (std::getline(in, line)) {
    std::string cell, row;
    std::istringstream cells(line);
    bool first = true;
    while (std::getline(cells, cell, ',')) {
      row += (first ? "" : ",") + (cell == "NA" ? std::string() : cell);
      first = false;
    }
    if (!line.empty() && line.back() == ',') row += ",";
    out += row + "\n";
  }
  return out;
}

// The words of the first data row of the "Test of Equality over Group"
// table: test, imputations, chi-square, DF, p-value.
std::vector<std::string> equality_row(const std::string& listing) {
  size_t at = listing.find("Test of Equality over Group");
  if (at == std::string::npos) return {};
  at = listing.find("---", at);
  at = listing.find('\n', at) + 1;
  std::istringstream row(listing.substr(at, listing.find('\n', at) - at));
  std::vector<std::string> words;
  for (std::string w; row >> w;) words.push_back(w);
  return words;
}

const char* kTest =
    "proc censurv data=d outsurv=o impute(seed=11) plots=none;\n"
    "   time (lower, upper);\n"
    "   test %s;\n"
    "run;\n";

std::string program(const char* variable) {
  char buf[256];
  std::snprintf(buf, sizeof buf, kTest, variable);
  return buf;
}

TEST(RWrittenFiles, AnUnquotedNAInATextColumnIsMissing) {
  const std::string csv = r_file();
  ASSERT_FALSE(csv.empty());
  HalvexRun r(program("grp"), {{"d.csv", csv}});
  HalvexRun h(program("grp"), {{"d.csv", with_empty_cells(csv)}});
  ASSERT_EQ(r.status, 0) << r.log;
  ASSERT_EQ(h.status, 0) << h.log;
  // 94 rows, 6 without a grp: two levels, one degree of freedom.
  EXPECT_NE(r.listing.find("Number of Observations Used                88"), std::string::npos) << r.listing;
  EXPECT_EQ(r.listing.find("grp = NA"), std::string::npos) << r.listing;
  const std::vector<std::string> row = equality_row(r.listing);
  ASSERT_EQ(row.size(), 5u) << r.listing;
  EXPECT_EQ(row[3], "1");
  // The same test as on the host's own empty cells.
  EXPECT_EQ(row, equality_row(h.listing));
  EXPECT_EQ(r.file("o.csv"), h.file("o.csv"));
}

TEST(RWrittenFiles, AQuotedNAIsTextAndStaysTextInTheOutput) {
  HalvexRun r(
      program("site") + "proc censurv data=o plots=none;\n time (LeftBoundary, RightBoundary);\n test site;\nrun;\n",
      {{"d.csv", r_file()}});
  ASSERT_EQ(r.status, 0) << r.log;
  // Every row used: "NA" is a site, in 47 of the 94 rows.
  EXPECT_NE(r.listing.find("Number of Observations Used                94"), std::string::npos) << r.listing;
  EXPECT_NE(r.listing.find("site = NA"), std::string::npos) << r.listing;
  // Written back quoted, so that the second step reads the site again.
  const std::string out = r.file("o.csv");
  EXPECT_NE(out.find("\n\"NA\","), std::string::npos) << out;
  EXPECT_EQ(out.find("\nNA,"), std::string::npos) << out;
  EXPECT_NE(r.log.find("Group 2: site = NA", r.log.find("Step 2")), std::string::npos) << r.log;
}

TEST(RWrittenFiles, WriteCsv2IsNamedAsSemicolonSeparated) {
  // R: write.csv2(data.frame(lower = c(0, 2.5, 4), upper = c(3, NA, 4),
  // grp = c("a", NA, "b")), row.names = FALSE), with and without quotes.
  const char* files[] = {
      "\"lower\";\"upper\";\"grp\"\n0;3;\"a\"\n2,5;NA;NA\n4;4;\"b\"\n",
      "lower;upper;grp\n0;3;a\n2,5;NA;NA\n4;4;b\n",
  };
  for (const char* f : files) {
    HalvexRun r("proc censurv data=d;\n time (lower, upper);\nrun;\n", {{"d.csv", f}});
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_NE(r.log.find("d.csv, line 1: the header holds ';' and no comma: the file looks separated by semicolons"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("write.csv(d, \"file.csv\", row.names = FALSE), not write.csv2"), std::string::npos) << r.log;
  }
}

}  // namespace
