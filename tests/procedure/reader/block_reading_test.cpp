// BY groups read in blocks of observations: groups longer than a block, rows
// not used on either side of a block's edge and past the first block, an
// infinite STRATA value far into a group. The rows, the counts and the log's
// lines (with the data file's line numbers) are those the data's recipe gives
// by hand, and the same as reading one observation at a time (a host whose
// data-set table has no block reading).
#include <gtest/gtest.h>

#include <cfloat>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "procedure/reader/observation_blocks.h"
#include "tests/procedure/reader/reader_fixture.h"
#include "tests/support/table_swap.h"

using reader_test::Group;
using reader_test::ReaderWorld;

namespace {

constexpr int64_t kBlock = ObservationBlocks::kBlockRows;
// Two BY groups of 1.5 blocks each (with the header, observation i stands on
// line i + 2 of the file).
constexpr int64_t kGroupRows = kBlock + kBlock / 2;
constexpr int64_t kRows = 2 * kGroupRows;

// Observations that are not used, by reason, at a block's last and first
// rows, at a group's last and first, and far into the second block.
const std::set<int64_t> kLowerAboveUpper = {
    kBlock - 1, kBlock, kGroupRows - 1, kGroupRows, kGroupRows + kBlock - 1, kGroupRows + kBlock, kRows - 1};
const std::set<int64_t> kNoFrequency = {kBlock + 5, kGroupRows + kBlock + 5};
const std::set<int64_t> kInfiniteStratum = {kBlock + 100, kBlock + 101, kGroupRows + kBlock + 200};

// The recipe of observation i: l, r, the stratum s (1 or 2, or infinite), the
// TEST value g (A or B) and the frequency f. Every 97th has no upper bound.
struct Obs {
  int64_t b;
  double l, r;
  bool right_censored;
  int s;
  bool infinite;
  char g;
  int f;
  bool lower_above_upper;
};
Obs obs(int64_t i) {
  Obs o{};
  o.b = i < kGroupRows ? 1 : 2;
  o.l = 1 + i % 7;
  o.r = o.l + 1 + i % 3;
  o.right_censored = i % 97 == 0;
  o.lower_above_upper = kLowerAboveUpper.count(i) != 0;
  if (o.lower_above_upper) o.r = o.l - 0.5;
  o.s = 1 + static_cast<int>(i % 2);
  o.infinite = kInfiniteStratum.count(i) != 0;
  o.g = (i / 3) % 2 == 0 ? 'A' : 'B';
  o.f = kNoFrequency.count(i) != 0 ? 0 : 1 + static_cast<int>(i % 4);
  return o;
}

std::string csv() {
  std::string t = "b,l,r,s,g,f\n";
  for (int64_t i = 0; i < kRows; ++i) {
    const Obs o = obs(i);
    char line[96];
    std::snprintf(line, sizeof line, "%lld,%g,%s,%s,%c,%d\n", static_cast<long long>(o.b), o.l,
                  o.right_censored ? "." : std::to_string(o.r).c_str(),
                  o.infinite ? "Inf" : std::to_string(o.s).c_str(), o.g, o.f);
    t += line;
  }
  return t;
}

// The "(lines ...)" text of a NOTE: the first five lines, "..." after them.
std::string lines_text(const std::vector<int64_t>& lines) {
  std::string t;
  for (size_t k = 0; k < lines.size() && k < 5; ++k) t += (k ? ", " : "") + std::to_string(lines[k]);
  if (lines.size() > 5) t += ", ...";
  return "(line" + std::string(lines.size() > 1 ? "s " : " ") + t + ")";
}

struct Read {
  std::vector<Group> groups;
  std::string log;
};

Read read(bool blocks) {
  censurv_test::TestHost host;
  ReaderWorld w(csv());
  w.time("l", "r");
  w.grouping({"s"}, {"g"});
  w.frequency("f");
  w.by({"b"});
  host.take_log();
  Read out;
  if (blocks) {
    out.groups = w.run();
  } else {
    glue_test::TableSwap<DataSetServices> older(HOST_TABLE_DATASET);
    older->size = offsetof(DataSetServices, row_fetch_block);
    out.groups = w.run();
  }
  // The data set's name is its file's path, in a folder of the run's own.
  out.log = std::regex_replace(host.take_log(), std::regex("/[^ ,]*/d\\.csv"), "d.csv");
  return out;
}

TEST(BlockReading, GroupsLongerThanABlockReadAsTheirRecipeSays) {
  const Read got = read(true);
  ASSERT_EQ(got.groups.size(), 2u);
  size_t from = 0;  // where the log of the group starts
  for (int64_t b = 0; b < 2; ++b) {
    SCOPED_TRACE("BY group " + std::to_string(b + 1));
    const Group& g = got.groups[static_cast<size_t>(b)];
    std::vector<ObservationRow> want;
    std::vector<int64_t> above, no_frequency, infinite;
    int64_t weight = 0;
    for (int64_t i = b * kGroupRows; i < (b + 1) * kGroupRows; ++i) {
      const Obs o = obs(i);
      const int64_t line = i + 2;
      if (o.f == 0) {
        no_frequency.push_back(line);
        continue;
      }
      if (o.infinite) {
        infinite.push_back(line);
        continue;
      }
      if (o.lower_above_upper) {
        above.push_back(line);
        continue;
      }
      weight += o.f;
      const double stratum = o.s - 1, group = o.g == 'A' ? 0 : 1;
      want.push_back(o.right_censored ? ObservationRow{o.l, DBL_MAX, stratum, group, double(o.f), -1}
                                      : ObservationRow{o.l, o.r, stratum, group, double(o.f), -3});
    }
    ASSERT_EQ(g.rows.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      SCOPED_TRACE("row " + std::to_string(k));
      EXPECT_EQ(g.rows[k].time1, want[k].time1);
      EXPECT_EQ(g.rows[k].time2, want[k].time2);
      EXPECT_EQ(g.rows[k].stratum, want[k].stratum);
      EXPECT_EQ(g.rows[k].group, want[k].group);
      EXPECT_EQ(g.rows[k].weight, want[k].weight);
      EXPECT_EQ(g.rows[k].censor, want[k].censor);
    }
    EXPECT_EQ(g.read, kGroupRows);
    EXPECT_EQ(g.total_weight, weight);
    // The group's log: its WARNING names the first infinite value's line and
    // counts them all; one NOTE per reason with the first five lines.
    const std::string of = " of d.csv";
    const std::string warning = "line " + std::to_string(infinite[0]) + ": the STRATA variable s is Inf, which is " +
                                "read as a missing value; in all, " + std::to_string(infinite.size()) +
                                (infinite.size() == 1 ? " observation has" : " observations have") + " an infinite s.";
    const std::string notes[] = {
        std::to_string(no_frequency.size()) + " observation" + (no_frequency.size() == 1 ? " " : "s ") + of.substr(1) +
            (no_frequency.size() == 1 ? " was" : " were") +
            " not used: the FREQ value is missing, negative or below 1 " + lines_text(no_frequency) + ".",
        std::to_string(infinite.size()) + " observation" + (infinite.size() == 1 ? " " : "s ") + of.substr(1) +
            (infinite.size() == 1 ? " was" : " were") + " not used: a STRATA or TEST value is missing " +
            lines_text(infinite) + ".",
        std::to_string(above.size()) + " observations" + of +
            " were not used: the lower bound is above the upper "
            "bound " +
            lines_text(above) + ".",
    };
    const size_t at = got.log.find(warning, from);
    EXPECT_NE(at, std::string::npos) << warning << "\n" << got.log;
    for (const std::string& note : notes) {
      const size_t n = got.log.find(note, from);
      EXPECT_NE(n, std::string::npos) << note << "\n" << got.log;
      if (n != std::string::npos) from = std::max(from, n);
    }
  }
}

TEST(BlockReading, TheSameAsReadingOneObservationAtATime) {
  const Read blocks = read(true);
  const Read one_by_one = read(false);
  ASSERT_EQ(blocks.groups.size(), one_by_one.groups.size());
  for (size_t b = 0; b < blocks.groups.size(); ++b) {
    const Group& x = blocks.groups[b];
    const Group& y = one_by_one.groups[b];
    ASSERT_EQ(x.rows.size(), y.rows.size());
    EXPECT_EQ(std::memcmp(x.rows.data(), y.rows.data(), x.rows.size() * sizeof(ObservationRow)), 0);
    EXPECT_EQ(x.read, y.read);
    EXPECT_EQ(x.total_weight, y.total_weight);
    ASSERT_EQ(x.cells.size(), y.cells.size());
    EXPECT_EQ(std::memcmp(x.cells.data(), y.cells.data(), x.cells.size() * sizeof(CensorCell)), 0);
  }
  EXPECT_EQ(blocks.log, one_by_one.log);
}

}  // namespace
