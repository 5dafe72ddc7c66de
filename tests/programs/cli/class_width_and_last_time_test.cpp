// Edges a user meets through a whole step: STRATA levels of a character
// variable whose format is narrower than TRUNCATE=, with and without worker
// threads; an exact time at the largest double, which is a time like any
// other and not an open right end; and a column of quoted codes, as R's
// write.csv writes a text column, which reads as numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/halvex_run.h"

namespace {

using censurv_test::HalvexRun;

// 94 rows of t, length 15 under the format $4.: the values Rad, RadChem,
// RadChemotherapy, Surgery and Su in turn, so that $4. shows the levels Rad,
// RadC (38 rows: RadChem and RadChemotherapy), Surg and Su.
std::string narrow_format_data() {
  const char* values[] = {"Rad", "RadChem", "RadChemotherapy", "Surgery", "Su"};
  std::string csv = "t,lower,upper\n";
  for (int r = 0; r < 94; ++r) {
    const int lower = 1 + (r * 7) % 41;
    csv += std::string(values[r % 5]) + "," + std::to_string(lower) + "," +
           (r % 7 != 0 ? std::to_string(lower + 1 + r % 10) : std::string()) + "\n";
  }
  return csv;
}
const char* kNarrowFormat = R"({"columns": {"t": {"type": "char", "length": 15, "format": "$4."}}})";

TEST(ClassWidthAndLastTime, FormatNarrowerThanTruncateKeepsEveryRowWithWorkerThreads) {
  for (int width : {2, 4, 10, 16}) {
    SCOPED_TRACE(width);
    std::vector<std::string> listings;
    for (bool threads : {false, true}) {
      SCOPED_TRACE(threads ? "threads" : "no threads");
      const std::string program =
          std::string(threads ? "options threads cpucount=2;\n%let _testthreadzlev=1;\n" : "options nothreads;\n") +
          "proc censurv data=cf missing impute(seed=7); time (lower, upper); strata t; class / truncate=" +
          std::to_string(width) + "; run;\n";
      HalvexRun run(program, {{"cf.csv", narrow_format_data()}, {"cf.meta.json", kNarrowFormat}});
      EXPECT_NE(run.listing.find("Number of Observations Used                94"), std::string::npos)
          << run.listing << run.log;
      // The strata by hand: $4. cut to the width.
      const std::vector<std::string> strata =
          width == 2 ? std::vector<std::string>{"Ra", "Su"} : std::vector<std::string>{"Rad", "RadC", "Su", "Surg"};
      for (size_t k = 0; k < strata.size(); ++k) {
        const std::string heading = "Stratum " + std::to_string(k + 1) + ": t = " + strata[k] + "\n";
        EXPECT_NE(run.listing.find(heading), std::string::npos) << heading << run.listing;
      }
      EXPECT_EQ(run.listing.find("Stratum " + std::to_string(strata.size() + 1) + ":"), std::string::npos)
          << run.listing;
      EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
      listings.push_back(run.listing);
    }
    EXPECT_EQ(listings[0], listings[1]);
  }
}

// The listing with every run of blanks made one blank.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ' || out.empty() || out.back() != ' ') out += ch;
  return out;
}

// A right-censored row, [100, 200] and an exact time T, each row its own
// Turnbull interval: mass 1/2 on [100, 200] and on T. With T = 300 the
// tables read (by hand): survival estimates 0-100 at S = 1, 200-300 at
// S = .5, 300-I at S = 0; Turnbull intervals [100, 200] and [300, 300];
// quartiles 75% at 300, 50% at the tie (200 + 300) / 2 = 250, 25% at 200.
// T = DBL_MAX is a time like 300: the same rows with DBL_MAX in place of
// 300, and 50% at (200 + DBL_MAX) / 2 = 8.99e+307.
TEST(ClassWidthAndLastTime, ExactTimeAtTheLargestDoubleIsATimeInEveryTable) {
  struct Case {
    const char* t;
    std::vector<std::string> lines;
  } cases[] = {
      {"300",
       {" Iter 200 300 Loglike Step\n", " 0 100 0.0000 1.0000 0.0000\n", " 200 300 0.5000 0.5000 0.2887\n",
        " 300 I 1.0000 0.0000 0.0000\n", " 100 200 0.5000 0.5000 0.2887\n", " 300 300 1.0000 0.0000 0.0000\n",
        " 75 300 LOGLOG 200 .\n", " 50 250 LOGLOG 200 .\n", " 25 200 LOGLOG 200 .\n"}},
      {"1.7976931348623157e308",
       {" Iter 200 1.79769e+308 Loglike Step\n", " 0 100 0.0000 1.0000 0.0000\n",
        " 200 1.8e+308 0.5000 0.5000 0.2887\n", " 1.8e+308 I 1.0000 0.0000 0.0000\n", " 100 200 0.5000 0.5000 0.2887\n",
        " 1.8e+308 1.8e+308 1.0000 0.0000 0.0000\n", " 75 1.8e+308 LOGLOG 200 .\n", " 50 8.99e+307 LOGLOG 200 .\n",
        " 25 200 LOGLOG 200 .\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const std::string data = std::string("lower,upper\n2,\n100,200\n") + c.t + "," + c.t + "\n";
    HalvexRun run("proc censurv data=d showti ithistory plots=(survival); time (lower, upper); run;\n",
                  {{"d.csv", data}}, {"--svg", "svg"});
    ASSERT_EQ(run.status, 0) << run.log;
    const std::string listing = squeezed(run.listing);
    for (const std::string& line : c.lines) EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
    EXPECT_EQ(listing.find(" Inf "), std::string::npos) << listing;
    EXPECT_EQ(run.log.find("WARNING"), std::string::npos) << run.log;
  }
}

// R's write.csv quotes every text value: codes "1", "2" and "NA" in turn
// over 12 rows. Quotes do not make the column character: it is numeric, its
// "NA" is missing (rows 3, 6, 9 and 12 are not used), and the groups are 1
// and 2. A sidecar that says char keeps "NA" as a third level.
TEST(ClassWidthAndLastTime, QuotedCodesFromRReadAsNumbersWithNAMissing) {
  std::string csv = "\"lower\",\"upper\",\"code\"\n";
  const char* codes[] = {"\"1\"", "\"2\"", "\"NA\""};
  for (int r = 0; r < 12; ++r)
    csv += std::to_string(r % 5) + "," + (r % 4 == 3 ? std::string("NA") : std::to_string(r % 5 + 2 + r % 3)) + "," +
           codes[r % 3] + "\n";
  const std::string program =
      "proc censurv data=r impute(seed=3) plots=none notable outsurv=o; time (lower, upper); test code; run;\n";
  {
    HalvexRun run(program, {{"r.csv", csv}});
    EXPECT_NE(run.listing.find("Number of Observations Used                8\n"), std::string::npos) << run.listing;
    EXPECT_NE(run.log.find("4 observations of WORK.R were not used: a STRATA or TEST value is missing"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("Group 2: code = 2\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Group 3:"), std::string::npos) << run.log;
    EXPECT_NE(run.file("o.meta.json").find("\"code\": {\"type\": \"num\""), std::string::npos)
        << run.file("o.meta.json");
  }
  {
    HalvexRun run(program, {{"r.csv", csv}, {"r.meta.json", R"({"columns": {"code": {"type": "char"}}})"}});
    EXPECT_NE(run.listing.find("Number of Observations Used                12\n"), std::string::npos) << run.listing;
    EXPECT_NE(run.log.find("Group 3: code = NA\n"), std::string::npos) << run.log;
  }
}

}  // namespace
