// Strata from several variables, missing values with and without MISSING,
// the CLASS statement's options, formats and BY groups. Expected levels,
// indices and labels are derived by hand from the data shown.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tests/procedure/reader/reader_fixture.h"

using reader_test::Group;
using reader_test::ReaderWorld;

namespace {

// Entries and flags of the CLASS statement's options in the procedure statement.
constexpr int kPerVarOrderPos = 49, kPerVarOrderCode = 50, kOrder = 51;
constexpr int kPerVarRefPos = 52, kPerVarRefCode = 53, kPerVarRefText = 54;
constexpr int kDesc = 58;
constexpr int kTruncateValue = 68, kTruncateFlag = 69;

std::vector<double> strata_of(const Group& g) {
  std::vector<double> s;
  for (const auto& r : g.rows) s.push_back(r.stratum);
  return s;
}
std::vector<int32_t> numbers_of(const Group& g) {
  std::vector<int32_t> n;
  for (const auto& r : g.strata_records) n.push_back(r.number);
  return n;
}
std::vector<std::string> values_of(const Group& g) {
  std::vector<std::string> v;
  for (const auto& r : g.strata_records) v.push_back(r.values);
  return v;
}

// x has levels p, q; y has 1, 2, 3: six strata, index = x * 3 + y.
TEST(Strata, TwoVariablesMixedRadixAndNumbering) {
  censurv_test::TestHost host;
  ReaderWorld w(
      "l,r,x,y\n"
      "1,2,q,3\n"    // (1, 2): index 5
      "1,2,p,1\n"    // (0, 0): index 0
      "5,2,p,2\n"    // (0, 1): index 1, but L > R: not used
      "1,2,q,1\n");  // (1, 0): index 3
  w.time("l", "r");
  w.grouping({"x", "y"});
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  ASSERT_EQ(g.strata, 6);
  EXPECT_EQ(strata_of(g), (std::vector<double>{5, 0, 3}));
  // Strata with used observations are numbered 1, 2, 3 in index order; the
  // stratum whose only observation is not used gets -1 like the empty ones.
  EXPECT_EQ(numbers_of(g), (std::vector<int32_t>{1, -1, -1, 2, -1, 3}));
  const auto& last = g.strata_records[5];
  EXPECT_EQ(last.label, "Stratum 3: x = q y = 3");
  EXPECT_EQ(last.body, "x = q y = 3");
  EXPECT_EQ(last.values, "q 3 ");
  EXPECT_EQ(last.levels, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(last.types, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(last.values_raw[1].number, 3.0);
  EXPECT_EQ(g.strata_records[1].label, "Stratum -1: x = p y = 2");
  EXPECT_EQ(g.strata_records[1].levels, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(g.cells[5].total, 1u);
  EXPECT_EQ(g.cells[1].total, 0u);
}

// s character, n numeric; row 2 lacks s, row 3 lacks n.
const char* kMissingValues =
    "l,r,s,n\n"
    "1,2,a,1\n"
    "1,2,,2\n"
    "3,3,b,.\n";

TEST(Strata, MissingValuesWithoutMissingAreNotUsed) {
  censurv_test::TestHost host;
  ReaderWorld w(kMissingValues);
  w.time("l", "r");
  w.grouping({"s", "n"});
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  // Levels come from the complete observations only: s {a}, n {1}.
  ASSERT_EQ(g.strata, 1);
  EXPECT_EQ(g.read, 3);
  EXPECT_EQ(strata_of(g), (std::vector<double>{0}));
  EXPECT_EQ(g.strata_records[0].label, "Stratum 1: s = a n = 1");
}

TEST(Strata, MissingValuesFormLevelsWithMissing) {
  censurv_test::TestHost host;
  ReaderWorld w(kMissingValues);
  w.time("l", "r");
  w.grouping({"s", "n"});
  w.missing();
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  // s: blank, a, b; n: ., 1, 2 (missing values sort first): nine strata.
  ASSERT_EQ(g.strata, 9);
  EXPECT_EQ(strata_of(g), (std::vector<double>{1 * 3 + 1, 0 * 3 + 2, 2 * 3 + 0}));
  EXPECT_EQ(numbers_of(g), (std::vector<int32_t>{-1, -1, 1, -1, 2, -1, 3, -1, -1}));
  EXPECT_EQ(g.strata_records[2].label, "Stratum 1: s =  n = 2");
  EXPECT_EQ(g.strata_records[2].values, " 2 ");
  EXPECT_EQ(g.strata_records[6].label, "Stratum 3: s = b n = .");
  EXPECT_EQ(g.strata_records[6].values, "b . ");
}

// The CLASS statement's options act only with MISSING. Data order b, c, a.
TEST(ClassOptions, AppliedOnlyUnderMissing) {
  struct Case {
    const char* what;
    bool missing;
    void (*options)(ReaderWorld&);
    std::vector<std::string> levels;  // the strata's values texts in index order
  };
  const Case cases[] = {
      {"ORDER=DATA without MISSING", false, [](ReaderWorld& w) { w.codes(kOrder, {-1}); }, {"a ", "b ", "c "}},
      {"ORDER=DATA with MISSING", true, [](ReaderWorld& w) { w.codes(kOrder, {-1}); }, {"b ", "c ", "a "}},
      {"no options with MISSING", true, [](ReaderWorld&) {}, {"a ", "b ", "c "}},
      {"the last global ORDER counts",
       true,
       [](ReaderWorld& w) {
         w.codes(kOrder, {-1, 0});
       },
       {"a ", "b ", "c "}},
      {"per-variable ORDER after the global one",
       true,
       [](ReaderWorld& w) {
         w.codes(kOrder, {-1});
         w.codes(kPerVarOrderPos, {1});
         w.codes(kPerVarOrderCode, {0});
       },
       {"a ", "b ", "c "}},
      {"a position beyond the CLASS table is ignored",
       true,
       [](ReaderWorld& w) {
         w.codes(kPerVarOrderPos, {7});
         w.codes(kPerVarOrderCode, {-1});
       },
       {"a ", "b ", "c "}},
      {"DESCENDING", true, [](ReaderWorld& w) { w.codes(kDesc, {-1}); }, {"c ", "b ", "a "}},
      {"DESCENDING without MISSING", false, [](ReaderWorld& w) { w.codes(kDesc, {-1}); }, {"a ", "b ", "c "}},
      // A reference level given by value goes last; its text is left-justified.
      {"REF='b' per variable",
       true,
       [](ReaderWorld& w) {
         w.codes(kPerVarRefPos, {1});
         w.codes(kPerVarRefCode, {-3});
         w.texts(kPerVarRefText, {"  b"});
       },
       {"a ", "c ", "b "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    censurv_test::TestHost host;
    ReaderWorld w("l,r,s\n1,2,b\n1,2,c\n1,2,a\n");
    w.time("l", "r");
    w.grouping({"s"});
    if (c.missing) w.missing();
    c.options(w);
    auto groups = w.run();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(values_of(groups[0]), c.levels);
  }
}

// TRUNCATE=1 under MISSING cuts the formatted values to one byte: "ab" and
// "ac" become one level "a", with the design reader's width warning.
TEST(ClassOptions, TruncateMergesLevelsAndWarns) {
  censurv_test::TestHost host;
  ReaderWorld w("l,r,s\n1,2,ab\n3,3,ac\n");
  w.time("l", "r");
  w.grouping({"s"});
  w.missing();
  w.flag(kTruncateFlag);
  w.number_entry(kTruncateValue, 1);
  host.take_log();
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].strata, 1);
  EXPECT_EQ(strata_of(groups[0]), (std::vector<double>{0, 0}));
  EXPECT_EQ(groups[0].strata_records[0].label, "Stratum 1: s = a");
  // The width rule is written into each value entry's length word.
  EXPECT_EQ(groups[0].strata_records[0].values_raw[0].length, 1);
  std::string log = host.take_log();
  // The warning's text is the design reader's (set 325, number 1368).
  EXPECT_NE(log.find("WARNING: The format of variable"), std::string::npos) << log;
  EXPECT_NE(log.find("truncated to"), std::string::npos) << log;
}

// TRUNCATE wider than a character variable (length 2, TRUNCATE=10): the
// value entry's length stays at the 2 bytes its raw copy holds, so that the
// tables that copy the value read no byte beyond it.
TEST(ClassOptions, TruncateWiderThanTheValueKeepsItsLength) {
  censurv_test::TestHost host;
  ReaderWorld w("l,r,s\n1,2,ab\n3,3,ac\n");
  w.time("l", "r");
  w.grouping({"s"});
  w.missing();
  w.flag(kTruncateFlag);
  w.number_entry(kTruncateValue, 10);
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].strata, 2);
  for (const reader_test::Record& r : groups[0].strata_records) {
    ASSERT_EQ(r.values_raw.size(), 1u);
    EXPECT_EQ(r.values_raw[0].length, 2);
  }
  EXPECT_EQ(std::string(groups[0].strata_records[1].values_raw[0].text, 2), "ac");
}

// Formatted STRATA variables: 5.1 shows 2 and 2.04 both as "2.0" (one
// level, raw value the smaller); a $20. format is read at 16 bytes, so two
// values that differ only after byte 16 share a level, with the warning.
TEST(Strata, FormattedValuesMakeTheLevels) {
  censurv_test::TestHost host;
  ReaderWorld w(
      "l,r,x,c\n"
      "1,2,2.04,abcdefghijklmnopqr\n"
      "3,3,2,abcdefghijklmnopXY\n",
      R"({"columns": {"x": {"type": "num", "format": "5.1"}, "c": {"type": "char", "length": 20, "format": "$20."}}})");
  w.time("l", "r");
  w.grouping({"x", "c"});
  host.take_log();
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const Group& g = groups[0];
  ASSERT_EQ(g.strata, 1);
  EXPECT_EQ(g.strata_records[0].label, "Stratum 1: x = 2.0 c = abcdefghijklmnop");
  EXPECT_EQ(g.strata_records[0].values_raw[0].number, 2.0);
  EXPECT_EQ(g.strata_records[0].lengths, (std::vector<int32_t>{8, 20}));
  std::string log = host.take_log();
  // One warning: for c, whose format is wider than 16 bytes; x's 5.1 fits.
  EXPECT_NE(log.find("WARNING: The format of variable"), std::string::npos) << log;
  EXPECT_EQ(log.find("WARNING: The format of variable"), log.rfind("WARNING: The format of variable")) << log;
}

// Each BY group has its own levels, strata, rows and counts.
TEST(ByGroups, EachGroupIsReadOnItsOwn) {
  censurv_test::TestHost host;
  ReaderWorld w(
      "grp,l,r,s,g\n"
      "1,1,2,a,x\n"
      "1,3,3,b,y\n"
      "2,4,.,c,y\n"
      "2,1,2,c,y\n"
      "2,9,1,d,y\n");  // not used, but d is a level of the group
  w.time("l", "r");
  w.grouping({"s"}, {"g"});
  w.by({"grp"});
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 2u);
  const Group& g1 = groups[0];
  ASSERT_EQ(g1.strata, 2);
  ASSERT_EQ(g1.groups, 2);
  EXPECT_EQ(g1.read, 2);
  ASSERT_EQ(g1.rows.size(), 2u);
  EXPECT_EQ(g1.rows[0].stratum, 0);
  EXPECT_EQ(g1.rows[0].group, 0);
  EXPECT_EQ(g1.rows[1].stratum, 1);
  EXPECT_EQ(g1.rows[1].group, 1);
  EXPECT_EQ(g1.group_records[1].label, "Group 2: g = y");
  const Group& g2 = groups[1];
  ASSERT_EQ(g2.strata, 2);  // c, d
  ASSERT_EQ(g2.groups, 1);  // y
  EXPECT_EQ(g2.read, 3);
  ASSERT_EQ(g2.rows.size(), 2u);
  EXPECT_EQ(g2.rows[0].time2, DBL_MAX);
  EXPECT_EQ(g2.rows[0].censor, -1);
  EXPECT_EQ(g2.rows[1].censor, -3);
  EXPECT_EQ(g2.right, 1);
  EXPECT_EQ(g2.interval, 1);
  EXPECT_EQ(numbers_of(g2), (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(g2.strata_records[0].label, "Stratum 1: s = c");
  EXPECT_EQ(g2.group_records[0].label, "Group 1: g = y");
  EXPECT_EQ(g2.group_records[0].values_raw[0].length, 1);
}

}  // namespace
