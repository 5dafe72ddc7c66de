// A smoothed hazard that cannot be selected for one curve of a BY group
// (here a third treatment with 5 units against the default 10 folds) is a
// warning for that curve alone: the step goes on, every table, the test, the
// survival plot and the other curves' hazards and bandwidth plots stay.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/halvex_run.h"
#include "tests/common/test_host.h"

namespace {

TEST(HazardCurveWarning, OneCurveWithoutBandwidthKeepsTheRestOfTheGroup) {
  std::string csv = censurv_test::read_file(censurv_test::test_data("cosmesis.csv"));
  ASSERT_FALSE(csv.empty());
  if (csv.back() != '\n') csv += '\n';
  csv += "5,12,X\n10,20,X\n3,9,X\n15,,X\n0,8,X\n";
  censurv_test::HalvexRun run(
      "proc censurv data=cosx impute(seed=5) plots=(survival hazard);\n"
      "   time (lower, upper);\n   test treatment;\nrun;\n",
      {{"cosx.csv", csv}});
  const std::string& out = run.listing;
  EXPECT_EQ(run.status, 1) << run.log;  // a warning, not an error
  EXPECT_NE(run.log.find("WARNING: The smoothed hazard is not computed in treatment = X: there are fewer "
                         "frequency units (5) than cross-validation subsamples (CVFOLD=10)."),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("return code 4."), std::string::npos) << run.log;
  for (const char* part : {"Censoring Summary", "Nonparametric Survival Estimates", "Quartile Estimates",
                           "Test of Equality over Group", "Survival Plot", "Bandwidth Selection for treatment = Rad\n",
                           "Bandwidth Selection for treatment = RadChem", "Smoothed Hazard Curves"})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  EXPECT_EQ(out.find("Bandwidth Selection for treatment = X"), std::string::npos) << out;
  EXPECT_NE(out.find("Graph SmoothedHazard: 2 curves"), std::string::npos) << out;
}

}  // namespace
