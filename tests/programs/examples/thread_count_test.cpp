// The same step gives the same bits with 1, 8 and 32 worker threads: the
// listing, the log, and the OUTSURV= and OUTSCORE= data sets, on a sample
// large enough that the likelihood passes, the imputations of the standard
// errors and of the test, the bootstrap refits and the bandwidth selection's
// fold refits all run on many threads;
// the notes of resamples that reach the iteration limit come in the same
// places. The sample (12,000 rows, two groups) is made from a fixed stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/halvex_run.h"
#include "tests/common/synthetic_sample.h"

namespace {

struct Outputs {
  int status = -1;
  std::string listing, log, outsurv, outscore;
};

Outputs run_step(const std::string& csv, const std::string& step, int cpus) {
  censurv_test::HalvexRun run("options threads cpucount=" + std::to_string(cpus) + ";\n" + step, {{"d.csv", csv}});
  Outputs o;
  o.status = run.status;
  o.listing = run.listing;
  // The log echoes the program (with its CPUCOUNT) before the step's notes.
  const size_t notes = run.log.find("NOTE: ");
  o.log = notes == std::string::npos ? run.log : run.log.substr(notes);
  o.outsurv = run.file("os.csv");
  o.outscore = run.file("sc.csv");
  return o;
}

TEST(ThreadCount, SameListingLogAndDataSetsForOneEightAndThirtyTwoThreads) {
  const std::string csv = censurv_test::synthetic_sample_csv(12000);
  std::vector<std::string> steps = {
      "proc censurv data=d impute(nimse=40 nimtest=40 seed=5) outsurv=os;\n"
      "   time (lower, upper);\n   test g / outscore=sc;\nrun;\n",
      "proc censurv data=d impute(nimse=2 seed=3) bootstrap(nboot=4 seed=9) outsurv=os;\n"
      "   time (lower, upper);\n   strata g;\nrun;\n",
      // The bandwidth selection's fold refits run several at once.
      "proc censurv data=d impute(nimse=1 seed=3) plots=hazard(cvgrid=5) outsurv=os;\n"
      "   time (lower, upper);\nrun;\n",
  };
  // Resamples whose refits reach the iteration limit, each with its note:
  // a limit a little above what the sample's own estimate needs.
  const std::string boot =
      " impute(nimse=2 seed=3) bootstrap(nboot=12 seed=9) outsurv=os;\n   time (lower, upper);\nrun;\n";
  const Outputs first = run_step(csv, "proc censurv data=d" + boot, 1);
  const size_t at = first.log.find("converged after ");
  ASSERT_NE(at, std::string::npos) << first.log;
  const int iterations = std::atoi(first.log.c_str() + at + 16);
  ASSERT_GT(iterations, 10);
  const std::string limited = "proc censurv data=d maxiter=" + std::to_string(iterations + 3) + boot;
  EXPECT_NE(run_step(csv, limited, 1).log.find("bootstrap resample reached the maximum"), std::string::npos);
  steps.push_back(limited);
  for (const std::string& step : steps) {
    const Outputs one = run_step(csv, step, 1);
    ASSERT_EQ(one.status, 0) << one.log;
    ASSERT_FALSE(one.outsurv.empty()) << step;
    // The estimates are there at all (and no thread count hides a failure).
    EXPECT_NE(one.listing.find("Survival"), std::string::npos) << one.listing.substr(0, 2000);
    for (int cpus : {8, 32}) {
      const Outputs many = run_step(csv, step, cpus);
      EXPECT_EQ(many.status, 0) << cpus;
      EXPECT_EQ(many.listing, one.listing) << cpus << "\n" << step;
      EXPECT_EQ(many.log, one.log) << cpus << "\n" << step;
      EXPECT_EQ(many.outsurv, one.outsurv) << cpus << "\n" << step;
      EXPECT_EQ(many.outscore, one.outscore) << cpus << "\n" << step;
    }
  }
}

}  // namespace
