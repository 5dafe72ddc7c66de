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

// Runs the world's reading, in blocks or (a host whose data-set table
// ends before row_fetch_block) one observation at a time, with its log.
Read run_read(ReaderWorld& w, censurv_test::TestHost& host, bool blocks) {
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

// The same groups (rows, cells, counts and weights, byte for byte) and the
// same log.
void expect_same_reading(const Read& got, const Read& want) {
  ASSERT_EQ(got.groups.size(), want.groups.size());
  for (size_t b = 0; b < want.groups.size(); ++b) {
    const Group& x = got.groups[b];
    const Group& y = want.groups[b];
    ASSERT_EQ(x.rows.size(), y.rows.size());
    EXPECT_EQ(std::memcmp(x.rows.data(), y.rows.data(), x.rows.size() * sizeof(ObservationRow)), 0);
    EXPECT_EQ(x.read, y.read);
    EXPECT_EQ(x.total_weight, y.total_weight);
    ASSERT_EQ(x.cells.size(), y.cells.size());
    EXPECT_EQ(std::memcmp(x.cells.data(), y.cells.data(), x.cells.size() * sizeof(CensorCell)), 0);
  }
  EXPECT_EQ(got.log, want.log);
}

Read read(bool blocks) {
  censurv_test::TestHost host;
  ReaderWorld w(csv());
  w.time("l", "r");
  w.grouping({"s"}, {"g"});
  w.frequency("f");
  w.by({"b"});
  return run_read(w, host, blocks);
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

TEST(BlockReading, TheSameAsReadingOneObservationAtATime) { expect_same_reading(read(true), read(false)); }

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
  return run_read(w, host, batches);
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

namespace {

// A host that refuses part of a block layout: the reader then reads the
// group one observation at a time, never a refused column as zeros. (Only
// the block readers are refused, known by the capacity they ask for, which
// is their count of columns; the design's own readers ask for more.)
enum class Refusal { raw_columns, formatted_columns, layout_end };
Refusal g_refusal;
std::set<const HostRowReader*> g_block_readers;
int (*g_reader_create)(HostDataSet*, int, HostRowReader**, int) = nullptr;
int (*g_add_column)(HostRowReader*, int, int, int, int, int, int, int) = nullptr;
int (*g_layout_end)(HostRowReader*) = nullptr;
void (*g_reader_release)(HostRowReader*) = nullptr;
bool g_refused = false;  // a block reader was refused

int watching_reader_create(HostDataSet* ds, int capacity, HostRowReader** reader, int count) {
  const int rc = g_reader_create(ds, capacity, reader, count);
  if (rc == 0 && capacity == count) g_block_readers.insert(*reader);
  return rc;
}
void watching_reader_release(HostRowReader* r) {
  g_block_readers.erase(r);  // its address may come back for another reader
  g_reader_release(r);
}
int refusing_add_column(HostRowReader* r, int number, int offset, int a, int width, int kind, int b, int c) {
  if (g_block_readers.count(r) != 0 && ((g_refusal == Refusal::raw_columns && kind == HOST_COLUMN_RAW) ||
                                        (g_refusal == Refusal::formatted_columns && kind == HOST_COLUMN_FORMATTED))) {
    g_refused = true;
    return 1;
  }
  return g_add_column(r, number, offset, a, width, kind, b, c);
}
int refusing_layout_end(HostRowReader* r) {
  const int rc = g_layout_end(r);
  if (g_block_readers.count(r) == 0 || g_refusal != Refusal::layout_end) return rc;
  g_refused = true;
  return 1;
}

enum class Host { blocks, refusing, one_at_a_time };

// Two BY groups of 300 observations, with or without STRATA and TEST
// variables, read by a host of the given kind.
Read read_small(bool grouping, Host kind) {
  std::string csv = "b,l,r,s,g,f\n";
  for (int i = 0; i < 600; ++i)
    csv += std::to_string(i / 300) + "," + std::to_string(1 + i % 5) + "," + (i % 11 ? std::to_string(6 + i % 4) : "") +
           "," + std::to_string(i % 3) + "," + (i % 4 ? "A" : "B") + "," + std::to_string(1 + i % 2) + "\n";
  censurv_test::TestHost host;
  ReaderWorld w(csv);
  w.time("l", "r");
  if (grouping) w.grouping({"s"}, {"g"});
  w.frequency("f");
  w.by({"b"});
  host.take_log();
  Read out;
  glue_test::TableSwap<DataSetServices> table(HOST_TABLE_DATASET);
  g_reader_create = table->row_reader_create;
  g_add_column = table->row_add_column;
  g_layout_end = table->row_layout_end;
  g_reader_release = table->row_reader_release;
  g_block_readers.clear();
  if (kind == Host::refusing) {
    table->row_reader_create = watching_reader_create;
    table->row_reader_release = watching_reader_release;
    table->row_add_column = refusing_add_column;
    table->row_layout_end = refusing_layout_end;
  } else if (kind == Host::one_at_a_time) {
    table->size = offsetof(DataSetServices, row_fetch_block);
  }
  out.groups = w.run();
  out.log = std::regex_replace(host.take_log(), std::regex("/[^ ,]*/d\\.csv"), "d.csv");
  return out;
}

TEST(BlockReading, RefusedColumnsReadOneObservationAtATime) {
  struct Case {
    const char* name;
    bool grouping;
    Refusal refusal;
  };
  const Case cases[] = {
      {"plain, TIME and FREQ columns refused", false, Refusal::raw_columns},
      {"plain, the layout's end refused", false, Refusal::layout_end},
      {"grouping, raw columns refused", true, Refusal::raw_columns},
      {"grouping, formatted CLASS columns refused", true, Refusal::formatted_columns},
      {"grouping, the layout's end refused", true, Refusal::layout_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_refusal = c.refusal;
    g_refused = false;
    const Read want = read_small(c.grouping, Host::one_at_a_time);
    const Read got = read_small(c.grouping, Host::refusing);
    ASSERT_EQ(want.groups.size(), 2u);
    for (const Group& y : want.groups) EXPECT_EQ(y.read, 300);
    expect_same_reading(got, want);
    EXPECT_TRUE(g_refused);
  }
}

}  // namespace
