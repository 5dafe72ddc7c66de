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

namespace {

// Without STRATA and TEST variables a group is read in batches whose pieces
// are classified side by side. Two batches and a part: rows not used at a
// piece's edges, a batch's edges and the group's end, a FREQ of 0 in each
// batch, and every kind of row.
constexpr int64_t kBatch = ObservationBlocks::kBatchRows;
constexpr int64_t kPlainRows = 2 * kBatch + kBlock + 300;
const std::set<int64_t> kPlainReversed = {kBlock - 1, kBlock,         kBatch - 1, kBatch,
                                          kBatch + 1, 2 * kBatch - 1, 2 * kBatch, kPlainRows - 1};
const std::set<int64_t> kPlainNoFrequency = {7, kBatch + 2 * kBlock, 2 * kBatch + 3};
constexpr int64_t kPlainNegative = kBatch + 500;

// Row i of the plain data: l, r (empty: no upper bound), f.
struct PlainObs {
  std::string l, r;
  int f;
};
PlainObs plain_obs(int64_t i) {
  const int64_t l = 1 + i % 7;
  PlainObs o{std::to_string(l), std::to_string(l + 1 + i % 3), kPlainNoFrequency.count(i) ? 0 : 1 + int(i % 4)};
  if (i % 97 == 0) o.r = "";                                   // right-censored
  if (i % 89 == 0) o.r = o.l;                                  // exact
  if (i % 83 == 0 && !o.r.empty()) o.l = "0";                  // left-censored
  if (kPlainReversed.count(i)) o.r = std::to_string(l - 0.5);  // the lower bound above the upper one
  if (i == kPlainNegative) o.l = "-1";
  return o;
}

Read read_plain(bool batches) {
  std::string csv = "l,r,f\n";
  for (int64_t i = 0; i < kPlainRows; ++i) {
    const PlainObs o = plain_obs(i);
    csv += o.l + "," + o.r + "," + std::to_string(o.f) + "\n";
  }
  censurv_test::TestHost host;
  ReaderWorld w(csv);
  w.time("l", "r");
  w.frequency("f");
  host.take_log();
  Read out;
  if (batches) {
    out.groups = w.run();
  } else {
    glue_test::TableSwap<DataSetServices> older(HOST_TABLE_DATASET);
    older->size = offsetof(DataSetServices, row_fetch_block);
    out.groups = w.run();
  }
  out.log = std::regex_replace(host.take_log(), std::regex("/[^ ,]*/d\\.csv"), "d.csv");
  return out;
}

TEST(BlockReading, GroupWithoutGroupingReadInBatchesAsItsRecipeSays) {
  const Read got = read_plain(true);
  ASSERT_EQ(got.groups.size(), 1u);
  const Group& g = got.groups[0];
  int64_t rows = 0, weight = 0, kinds[4] = {0, 0, 0, 0};  // exact, left, interval, right
  std::vector<int64_t> reversed, no_frequency;
  for (int64_t i = 0; i < kPlainRows; ++i) {
    const PlainObs o = plain_obs(i);
    const int64_t line = i + 2;
    if (o.f == 0) {
      no_frequency.push_back(line);
      continue;
    }
    if (i == kPlainNegative) continue;
    const double l = std::stod(o.l);
    if (o.r.empty()) {
      ASSERT_EQ(g.rows[static_cast<size_t>(rows)].censor, -1) << i;  // (l, DBL_MAX)
      ASSERT_EQ(g.rows[static_cast<size_t>(rows)].time2, DBL_MAX) << i;
      kinds[3] += o.f;
    } else if (std::stod(o.r) < l) {
      reversed.push_back(line);
      continue;
    } else if (l == 0) {
      ASSERT_EQ(g.rows[static_cast<size_t>(rows)].censor, -2) << i;  // (r, 0)
      ASSERT_EQ(g.rows[static_cast<size_t>(rows)].time1, std::stod(o.r)) << i;
      kinds[1] += o.f;
    } else if (std::stod(o.r) == l) {
      ASSERT_EQ(g.rows[static_cast<size_t>(rows)].censor, 0) << i;  // (l, l)
      kinds[0] += o.f;
    } else {
      ASSERT_EQ(g.rows[static_cast<size_t>(rows)].censor, -3) << i;  // (l, r)
      ASSERT_EQ(g.rows[static_cast<size_t>(rows)].time2, std::stod(o.r)) << i;
      kinds[2] += o.f;
    }
    ASSERT_EQ(g.rows[static_cast<size_t>(rows)].weight, o.f) << i;
    ASSERT_EQ(g.rows[static_cast<size_t>(rows)].stratum, 0) << i;
    ASSERT_EQ(g.rows[static_cast<size_t>(rows)].group, 0) << i;
    ++rows;
    weight += o.f;
  }
  EXPECT_EQ(static_cast<int64_t>(g.rows.size()), rows);
  EXPECT_EQ(g.read, kPlainRows);
  EXPECT_EQ(g.total_weight, weight);
  EXPECT_EQ(g.exact, kinds[0]);
  EXPECT_EQ(g.left, kinds[1]);
  EXPECT_EQ(g.interval, kinds[2]);
  EXPECT_EQ(g.right, kinds[3]);
  ASSERT_EQ(g.cells.size(), 1u);
  EXPECT_EQ(g.cells[0].total, static_cast<uint32_t>(weight));
  EXPECT_EQ(g.cells[0].interval, static_cast<uint32_t>(kinds[2]));
  const std::string notes[] = {
      "NOTE: 3 observations of d.csv were not used: the FREQ value is missing, negative or below 1 " +
          lines_text(no_frequency) + ".",
      "NOTE: 1 observation of d.csv was not used: a bound is negative (line " + std::to_string(kPlainNegative + 2) +
          ").",
      "NOTE: " + std::to_string(reversed.size()) +
          " observations of d.csv were not used: the lower bound is above "
          "the upper bound " +
          lines_text(reversed) + ".",
  };
  for (const std::string& note : notes) EXPECT_NE(got.log.find(note), std::string::npos) << note << "\n" << got.log;
}

TEST(BlockReading, GroupWithoutGroupingTheSameAsReadingOneAtATime) {
  const Read batches = read_plain(true);
  const Read one_by_one = read_plain(false);
  ASSERT_EQ(batches.groups.size(), 1u);
  ASSERT_EQ(one_by_one.groups.size(), 1u);
  const Group& x = batches.groups[0];
  const Group& y = one_by_one.groups[0];
  ASSERT_EQ(x.rows.size(), y.rows.size());
  EXPECT_EQ(std::memcmp(x.rows.data(), y.rows.data(), x.rows.size() * sizeof(ObservationRow)), 0);
  EXPECT_EQ(std::memcmp(x.cells.data(), y.cells.data(), sizeof(CensorCell)), 0);
  EXPECT_EQ(x.exact, y.exact);
  EXPECT_EQ(x.read, y.read);
  EXPECT_EQ(batches.log, one_by_one.log);
}

}  // namespace

namespace {

// What the reader asks of a BY group's pool: the bytes of its blocks, and
// of those asked zero-filled. The pool's own operations do the work.
struct PoolRequests {
  int64_t bytes = 0, zeroed = 0;
};
PoolRequests g_requests;
const HostPoolOps* g_pool_ops = nullptr;
HostPoolOps g_watching_ops{};

void* watching_allocate(HostPool* pool, size_t size, uint32_t flags) {
  g_requests.bytes += static_cast<int64_t>(size);
  if (flags & HOST_POOL_ZERO) g_requests.zeroed += static_cast<int64_t>(size);
  pool->ops = g_pool_ops;
  void* block = g_pool_ops->allocate(pool, size, flags);
  pool->ops = &g_watching_ops;
  return block;
}

// The requests of each of 8 BY groups of 5 observations, read with and
// without STRATA and TEST variables.
std::vector<PoolRequests> small_group_requests(bool grouping) {
  std::string csv = "b,l,r,s,g\n";
  for (int i = 0; i < 40; ++i)
    csv += std::to_string(i / 5) + "," + std::to_string(1 + i % 3) + "," + std::to_string(3 + i % 4) + "," +
           std::to_string(i % 2) + "," + (i % 3 ? "A" : "B") + "\n";
  censurv_test::TestHost host;
  ReaderWorld w(csv);
  w.time("l", "r");
  if (grouping) w.grouping({"s"}, {"g"});
  w.by({"b"});
  std::vector<PoolRequests> out;
  w.watch_pool = [&](HostPool* pool, bool made) {
    if (made) {
      g_requests = {};
      g_pool_ops = pool->ops;
      g_watching_ops = *pool->ops;
      g_watching_ops.allocate = watching_allocate;
      pool->ops = &g_watching_ops;
    } else {
      pool->ops = g_pool_ops;
      out.push_back(g_requests);
    }
  };
  const std::vector<Group> groups = w.run();
  EXPECT_EQ(groups.size(), 8u);
  for (const Group& g : groups) EXPECT_EQ(g.read, 5);
  return out;
}

// A BY group of a few observations takes a few kilobytes of its pool, not
// the megabytes of a full batch of observations (cleared, at that): with
// thousands of small BY groups the clearing alone cost seconds.
TEST(BlockReading, SmallGroupsTakeLittleOfTheirPool) {
  for (const bool grouping : {false, true}) {
    SCOPED_TRACE(grouping ? "STRATA and TEST" : "plain");
    const std::vector<PoolRequests> requests = small_group_requests(grouping);
    ASSERT_EQ(requests.size(), 8u);
    for (const PoolRequests& r : requests) {
      EXPECT_LT(r.bytes, 128 * 1024);
      EXPECT_LT(r.zeroed, 32 * 1024);
    }
  }
}

}  // namespace
