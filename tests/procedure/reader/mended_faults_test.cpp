// Inputs that must not crash the reader or give silently wrong numbers: a
// grouping variable that is also a TIME variable, character TIME and FREQ
// variables, more strata or more total weight than 32 bits hold, and labels
// longer than their 256-byte buffers.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "host/core/session.h"
#include "tests/procedure/reader/reader_fixture.h"

using reader_test::Group;
using reader_test::ReaderWorld;

namespace {

// STRATA r or TEST r with TIME l r: a missing r has no level (without
// MISSING), so that observation has no stratum or group and is not used.
TEST(ReaderInputLimits, GroupingVariableThatIsAlsoTheRightTime) {
  const char* data = "l,r\n1,2\n2,.\n3,3\n";
  struct Case {
    bool strata;
    bool missing;
    std::vector<double> index;
    std::vector<double> code;
  };
  const Case cases[] = {
      {true, false, {0, 1}, {-3, 0}},        // r levels 2, 3; (2, .) not used
      {false, false, {0, 1}, {-3, 0}},       // the same as a TEST variable (group index)
      {true, true, {1, 0, 2}, {-3, -1, 0}},  // with MISSING, "." is level 0: right-censored there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.strata ? "STRATA" : "TEST") + (c.missing ? " with MISSING" : ""));
    censurv_test::TestHost host;
    ReaderWorld w(data);
    w.time("l", "r");
    if (c.strata) w.grouping({"r"});
    else w.grouping({}, {"r"});
    if (c.missing) w.missing();
    auto groups = w.run();
    ASSERT_EQ(groups.size(), 1u);
    const Group& g = groups[0];
    ASSERT_EQ(g.rows.size(), c.index.size());
    for (size_t i = 0; i < c.index.size(); ++i) {
      EXPECT_EQ(c.strata ? g.rows[i].stratum : g.rows[i].group, c.index[i]);
      EXPECT_EQ(g.rows[i].censor, c.code[i]);
    }
    uint32_t total = 0;
    for (const auto& cell : g.cells) total += cell.total;
    EXPECT_EQ(total, c.index.size());
  }
}

// A character TIME or FREQ variable has no numeric value: the step is
// refused with a message before any BY group is read.
TEST(ReaderInputLimits, CharacterTimeOrFrequencyVariableRefusesTheStep) {
  struct Case {
    const char* csv;
    bool freq;
    const char* message;
  };
  const Case cases[] = {
      {"l,r\na,1\n", false, "The TIME variable l is a character variable"},
      {"l,r\n1,b\n", false, "The TIME variable r is a character variable"},
      {"l,r,f\n1,2,x\n", true, "The FREQ variable f is a character variable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    censurv_test::TestHost host;
    {
      ReaderWorld w(c.csv);
      w.time("l", "r");
      if (c.freq) w.frequency("f");
      host.take_log();
      auto groups = w.run();
      EXPECT_TRUE(groups.empty());
      // The refusal is the routine's result, so that the step's loop stops.
      EXPECT_EQ(w.prepare_status, STEP_RC_INVALID);
      EXPECT_EQ(w.state()->level_context, nullptr);
      EXPECT_EQ(w.state()->step_rc, STEP_RC_INVALID);
      // Called anyway, the group pass reads nothing.
      EXPECT_EQ(read_group_observations(w.state()), 0);
      EXPECT_EQ(w.state()->row_container, nullptr);
      std::string log = host.take_log();
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    EXPECT_EQ(host.end_step(), STEP_RC_INVALID);
  }
}

// Three STRATA variables of 1291 levels each: 1291^3 = 2151685171 strata,
// more than 2^31 - 1. The group is refused with a message (code 1008).
TEST(ReaderInputLimits, TooManyStrataAreRefused) {
  std::string csv = "l,r,a,b,c\n";
  for (int i = 0; i < 1291; ++i) {
    std::string v = std::to_string(i);
    csv += "1,2," + v + "," + v + "," + v + "\n";
  }
  censurv_test::TestHost host;
  ReaderWorld w(csv);
  w.time("l", "r");
  w.grouping({"a", "b", "c"});
  host.take_log();
  w.run_expecting_end(STEP_RC_NO_DATA);
  std::string log = host.take_log();
  EXPECT_NE(log.find("more than 2147483647 combinations of levels"), std::string::npos) << log;
}

// Frequencies whose total no 32-bit count holds: 2e9 + 2e9, or one 1e12.
TEST(ReaderInputLimits, TotalWeightBeyond32BitsIsRefused) {
  for (const char* csv : {"l,r,f\n1,2,2000000000\n3,3,2000000000\n", "l,r,f\n1,2,1e12\n"}) {
    SCOPED_TRACE(csv);
    censurv_test::TestHost host;
    ReaderWorld w(csv);
    w.time("l", "r");
    w.frequency("f");
    host.take_log();
    w.run_expecting_end(STEP_RC_NO_DATA);
    EXPECT_NE(host.take_log().find("2147483648 or more"), std::string::npos);
  }
  // Just below the limit the counts hold: 2^31 - 1 = 2147483647.
  censurv_test::TestHost host;
  ReaderWorld w("l,r,f\n1,2,2147483000\n3,3,647\n");
  w.time("l", "r");
  w.frequency("f");
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].total_weight, 2147483647);
  EXPECT_EQ(groups[0].cells[0].total, 2147483647u);
}

// A BY group in which no observation has every grouping value gives its
// STRATA or TEST variable no level: the step ends (1008) with a message
// that says why, not silently. With MISSING the blanks form a level.
TEST(ReaderInputLimits, GroupWithoutGroupingLevelsIsExplained) {
  const char* data = "b,l,r,s,g\n1,1,2,a,x\n2,1,2,,x\n2,3,3,,y\n";
  const char* message = "No observation of the BY group has a nonmissing value of every STRATA and TEST";
  for (bool strata : {true, false}) {
    SCOPED_TRACE(strata ? "STRATA s" : "TEST s");
    censurv_test::TestHost host;
    ReaderWorld w(data);
    w.time("l", "r");
    if (strata) w.grouping({"s"}, {"g"});
    else w.grouping({"g"}, {"s"});
    w.by({"b"});
    host.take_log();
    w.run_expecting_end(STEP_RC_NO_DATA, "the second group was read");
    std::string log = host.take_log();
    EXPECT_NE(log.find(message), std::string::npos) << log;
    EXPECT_EQ(log.find(message), log.rfind(message)) << log;  // once, for the second group only
  }
  censurv_test::TestHost host;
  ReaderWorld w(data);
  w.time("l", "r");
  w.grouping({"s"});
  w.by({"b"});
  w.missing();
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].strata, 1);
  EXPECT_EQ(groups[1].rows_written, 2);
}

// Five STRATA variables with 60-byte values: the label needs
// 11 + 5 x (7 + 60) = 346 bytes and is cut at 255 (the buffer's 256th byte
// holds the terminator); the values text (5 x 61 = 305) likewise.
TEST(ReaderInputLimits, LongLabelsAreCutAtTheBufferEnd) {
  std::string header = "l,r", row = "1,2", expected_label = "Stratum 1: ", expected_values;
  for (int j = 0; j < 5; ++j) {
    std::string name = "v" + std::to_string(j);
    std::string value(60, static_cast<char>('a' + j));
    header += "," + name;
    row += "," + value;
    expected_label += name + " = " + value + " ";
    expected_values += value + " ";
  }
  censurv_test::TestHost host;
  ReaderWorld w(header + "\n" + row + "\n");
  w.time("l", "r");
  w.grouping({"v0", "v1", "v2", "v3", "v4"});
  auto groups = w.run();
  ASSERT_EQ(groups.size(), 1u);
  const auto& r = groups[0].strata_records[0];
  EXPECT_EQ(r.label, expected_label.substr(0, 255));
  EXPECT_EQ(r.body, expected_label.substr(11, 255 - 11));
  EXPECT_EQ(r.values, expected_values.substr(0, 255));
}

}  // namespace
