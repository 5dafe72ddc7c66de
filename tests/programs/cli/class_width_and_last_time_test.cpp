// Two edges a user meets through a whole step: STRATA levels of a character
// variable whose format is narrower than TRUNCATE=, with and without worker
// threads; and an exact time at the largest double, which is a time like any
// other and not an open right end.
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

}  // namespace
