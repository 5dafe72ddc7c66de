// Whole BY-group passes over the published data sets. The expected counts
// were found by counting the rows of each file by the rules of the data
// README (lower = upper exact, empty upper right-censored, lower 0 or empty
// with an upper left-censored, else interval-censored), independently of
// the reader; the totals are the published sample sizes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/procedure/reader/reader_fixture.h"

using reader_test::Group;
using reader_test::ReaderWorld;

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Kinds {
  uint32_t exact, total, left, interval, right;
};

void expect_cell(const CensorCell& cell, const Kinds& k) {
  EXPECT_EQ(cell.exact, k.exact);
  EXPECT_EQ(cell.total, k.total);
  EXPECT_EQ(cell.left, k.left);
  EXPECT_EQ(cell.interval, k.interval);
  EXPECT_EQ(cell.right, k.right);
}

// Diabetic nephropathy, 731 patients (595 exact times); TEST group: female
// (277: 237 exact, 1 left, 39 interval) and male (454: 358 exact, 96 interval).
const Kinds kFemale{237, 277, 1, 39, 0};
const Kinds kMale{358, 454, 0, 96, 0};

TEST(RealData, DiabetesByTestGroup) {
  censurv_test::TestHost host;
  ReaderWorld w(file_text(censurv_test::test_data("diabetes.csv")));
  w.time("lower", "upper");
  w.grouping({}, {"group"});
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  EXPECT_EQ(g.read, 731);
  EXPECT_EQ(g.rows_written, 731);
  EXPECT_EQ(g.total_weight, 731);
  EXPECT_EQ(g.exact, 595);
  EXPECT_EQ(g.left, 1);
  EXPECT_EQ(g.interval, 135);
  EXPECT_EQ(g.right, 0);
  ASSERT_EQ(g.strata, 1);
  ASSERT_EQ(g.groups, 2);
  expect_cell(g.cells[0], kFemale);
  expect_cell(g.cells[1], kMale);
  EXPECT_EQ(g.group_records[0].label, "Group 1: group = female");
  EXPECT_EQ(g.group_records[1].label, "Group 2: group = male");
}

// The same patients counted once per distinct (group, lower, upper) with
// their number in `count` (FREQ): the weighted counts are the patients'.
TEST(RealData, DiabetesCountsThroughFrequencyAreWeighted) {
  censurv_test::TestHost host;
  ReaderWorld w(file_text(censurv_test::source_path("examples/diabetes_counts.csv")));
  w.time("lower", "upper");
  w.frequency("count");
  w.grouping({}, {"group"});
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  EXPECT_EQ(g.read, 186);  // distinct rows of the file
  EXPECT_EQ(g.rows_written, 186);
  EXPECT_EQ(g.total_weight, 731);
  EXPECT_EQ(g.exact, 595);
  EXPECT_EQ(g.left, 1);
  EXPECT_EQ(g.interval, 135);
  ASSERT_EQ(g.groups, 2);
  expect_cell(g.cells[0], kFemale);
  expect_cell(g.cells[1], kMale);
  double weight = 0;
  for (const auto& r : g.rows) weight += r.weight;
  EXPECT_EQ(weight, 731.0);
}

// Lung tumours in mice (current-status data): STRATA group, conventional
// (ce: 96 mice, 27 left-, 69 right-censored) and germ-free (ge: 48 mice,
// 35 left-, 13 right-censored).
TEST(RealData, MiceCurrentStatusByStratum) {
  censurv_test::TestHost host;
  ReaderWorld w(file_text(censurv_test::test_data("mice.csv")));
  w.time("lower", "upper");
  w.grouping({"group"});
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  EXPECT_EQ(g.read, 144);
  EXPECT_EQ(g.left, 62);
  EXPECT_EQ(g.right, 82);
  EXPECT_EQ(g.exact + g.interval, 0);
  ASSERT_EQ(g.strata, 2);
  ASSERT_EQ(g.groups, 1);
  expect_cell(g.cells[0], {0, 96, 27, 0, 69});
  expect_cell(g.cells[1], {0, 48, 35, 0, 13});
  EXPECT_EQ(g.strata_records[0].label, "Stratum 1: group = ce");
  EXPECT_EQ(g.strata_records[1].label, "Stratum 2: group = ge");
}

}  // namespace
