// Whole BY-group passes over small data sets: rows, counts, strata and group
// numbering, level records and labels. Every expected value is derived by
// hand from the data shown in the test.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/procedure/reader/reader_fixture.h"

using reader_test::Group;
using reader_test::ReaderWorld;

namespace {

struct Row {
  double t1, t2, s, g, w, code;
};

void expect_rows(const Group& g, const std::vector<Row>& expected) {
  ASSERT_EQ(g.rows.size(), expected.size());
  EXPECT_EQ(g.rows_written, static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const ObservationRow& r = g.rows[i];
    EXPECT_EQ(r.time1, expected[i].t1);
    EXPECT_EQ(r.time2, expected[i].t2);
    EXPECT_EQ(r.stratum, expected[i].s);
    EXPECT_EQ(r.group, expected[i].g);
    EXPECT_EQ(r.weight, expected[i].w);
    EXPECT_EQ(r.censor, expected[i].code);
  }
}

// Every censoring kind, a character STRATA variable and a numeric TEST variable.
const char* kKinds =
    "l,r,s,g\n"
    "3,3,b,1\n"   // exact (3, 3)            stratum b = 1, group 1 = 0
    "0,0,a,2\n"   // exact (0, 0)            a = 0, 2 = 1
    ".,5,a,1\n"   // left-censored (5, 0)
    "0,5,b,2\n"   // left-censored (5, 0)
    "2,.,a,1\n"   // right-censored (2, DBL_MAX)
    "2,5,b,1\n"   // interval (2, 5)
    "5,2,a,2\n"   // L > R: not used
    "-1,2,b,2\n"  // negative: not used
    ".,.,a,1\n";  // both missing: not used

TEST(GroupPass, EveryCensoringKindWithStrataAndGroups) {
  censurv_test::TestHost host;
  ReaderWorld w(kKinds);
  w.time("l", "r");
  w.grouping({"s"}, {"g"});
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  expect_rows(g, {{3, 3, 1, 0, 1, 0},
                  {0, 0, 0, 1, 1, 0},
                  {5, 0, 0, 0, 1, -2},
                  {5, 0, 1, 1, 1, -2},
                  {2, DBL_MAX, 0, 0, 1, -1},
                  {2, 5, 1, 0, 1, -3}});
  EXPECT_EQ(g.read, 9);
  EXPECT_EQ(g.exact, 2);
  EXPECT_EQ(g.left, 2);
  EXPECT_EQ(g.interval, 1);
  EXPECT_EQ(g.right, 1);
  EXPECT_EQ(g.total_weight, 6);
  ASSERT_EQ(g.strata, 2);
  ASSERT_EQ(g.groups, 2);
  // Cells stratum-major: (a,1) (a,2) (b,1) (b,2); fields exact, total, left, interval, right.
  const CensorCell cells[4] = {{0, 2, 1, 0, 1}, {1, 1, 0, 0, 0}, {1, 2, 0, 1, 0}, {0, 1, 1, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    EXPECT_EQ(g.cells[i].exact, cells[i].exact);
    EXPECT_EQ(g.cells[i].total, cells[i].total);
    EXPECT_EQ(g.cells[i].left, cells[i].left);
    EXPECT_EQ(g.cells[i].interval, cells[i].interval);
    EXPECT_EQ(g.cells[i].right, cells[i].right);
  }
  // Strata: numbered 1, 2; label "Stratum n: s = x", prefix "Stratum n: " (11 bytes).
  const auto& a = g.strata_records[0];
  EXPECT_EQ(a.number, 1);
  EXPECT_EQ(a.label, "Stratum 1: s = a");
  EXPECT_EQ(a.prefix_length, 11);
  EXPECT_EQ(a.body, "s = a");
  EXPECT_EQ(a.values, "a ");
  EXPECT_EQ(a.levels, std::vector<int32_t>{0});
  EXPECT_EQ(a.types, std::vector<int32_t>{2});
  EXPECT_EQ(a.lengths, std::vector<int32_t>{1});
  EXPECT_EQ(std::string(a.values_raw[0].text, 1), "a");
  const auto& b = g.strata_records[1];
  EXPECT_EQ(b.number, 2);
  EXPECT_EQ(b.label, "Stratum 2: s = b");
  EXPECT_EQ(b.levels, std::vector<int32_t>{1});
  // Groups: number = index, label number index + 1, values text without its blank.
  const auto& g1 = g.group_records[0];
  EXPECT_EQ(g1.number, 0);
  EXPECT_EQ(g1.label, "Group 1: g = 1");
  EXPECT_EQ(g1.prefix_length, 9);
  EXPECT_EQ(g1.body, "g = 1");
  EXPECT_EQ(g1.values, "1");
  EXPECT_EQ(g1.types, std::vector<int32_t>{1});
  EXPECT_EQ(g1.lengths, std::vector<int32_t>{8});
  EXPECT_EQ(g1.values_raw[0].number, 1.0);
  EXPECT_EQ(g.group_records[1].label, "Group 2: g = 2");
  EXPECT_EQ(g.group_records[1].values_raw[0].number, 2.0);
}

TEST(GroupPass, NoGroupingVariablesGiveOneStratumAndOneGroup) {
  censurv_test::TestHost host;
  ReaderWorld w("l,r\n1,2\n4,4\n");
  w.time("l", "r");
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  expect_rows(g, {{1, 2, 0, 0, 1, -3}, {4, 4, 0, 0, 1, 0}});
  ASSERT_EQ(g.strata, 1);
  ASSERT_EQ(g.groups, 1);
  EXPECT_EQ(g.cells[0].total, 2u);
  // Without STRATA variables the one stratum is the whole data: a message
  // that names it reads "... in the data", not an empty "Stratum 1:".
  EXPECT_EQ(g.strata_records[0].label, "the data");
  EXPECT_EQ(g.strata_records[0].prefix_length, 0);
  EXPECT_EQ(g.strata_records[0].body, "the data");
  EXPECT_EQ(g.strata_records[0].number, 1);
  EXPECT_EQ(g.strata_records[0].values, "");
  EXPECT_EQ(g.group_records[0].label, "Group 1:");
  EXPECT_EQ(g.group_records[0].body, "");
}

// FREQ: 2.7 gives 2; 0.5, 0, -1 and missing are not used.
TEST(GroupPass, FrequencyWeights) {
  censurv_test::TestHost host;
  ReaderWorld w(
      "l,r,f\n"
      "1,2,2.7\n"
      "1,2,0.5\n"
      "3,3,0\n"
      "3,3,-1\n"
      "4,.,.\n"
      "4,.,3\n");
  w.time("l", "r");
  w.frequency("f");
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  expect_rows(g, {{1, 2, 0, 0, 2, -3}, {4, DBL_MAX, 0, 0, 3, -1}});
  EXPECT_EQ(g.read, 6);
  EXPECT_EQ(g.interval, 2);
  EXPECT_EQ(g.right, 3);
  EXPECT_EQ(g.exact, 0);
  EXPECT_EQ(g.total_weight, 5);
  EXPECT_EQ(g.cells[0].total, 5u);
  EXPECT_EQ(g.cells[0].interval, 2u);
  EXPECT_EQ(g.cells[0].right, 3u);
}

}  // namespace
