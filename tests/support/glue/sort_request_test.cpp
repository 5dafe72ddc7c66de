// External sorts through the host's sort service: key kinds and orders,
// the callback entries made and released around a sort, utility files, and
// failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/data/missing_values.h"
#include "support/host/host_access_glue.h"
#include "support/glue/sort_request.h"
#include "support/host/host_access.h"
#include "support/host/host_access_data.h"
#include "tests/common/test_host.h"
#include "tests/support/table_swap.h"

namespace {

using halvex::missing_value;

// A record with one field per key kind and its position in the input.
struct Rec {
  double x;     // SORT_KEY_DOUBLE at 0
  int32_t k;    // SORT_KEY_INT32 at 8
  char tag[4];  // SORT_KEY_BYTES at 12
  int32_t id;   // input position
  int32_t pad;
};
static_assert(sizeof(Rec) == 24);

Rec rec(int id, double x, int32_t k, const char* tag) {
  Rec r{};
  r.x = x;
  r.k = k;
  std::memset(r.tag, ' ', sizeof r.tag);
  std::memcpy(r.tag, tag, std::strlen(tag));
  r.id = id;
  return r;
}

// Records and results of a sort over memory (one sort at a time).
struct MemorySort {
  std::vector<Rec> in;
  size_t next = 0;
  std::vector<Rec> out;
  int fail_read_at = -1;      // read of this record fails with -9
  int finish_status = 12345;  // status the second callback saw
  void* start_a = nullptr;    // second argument of the start callback
};
MemorySort* g_sort = nullptr;

int mem_read(SortRequest*, void* record) {
  if (static_cast<int>(g_sort->next) == g_sort->fail_read_at) return -9;
  if (g_sort->next == g_sort->in.size()) return 1;
  std::memcpy(record, &g_sort->in[g_sort->next++], sizeof(Rec));
  return 0;
}
int mem_write(SortRequest*, void* record) {
  Rec r;
  std::memcpy(&r, record, sizeof r);
  g_sort->out.push_back(r);
  return 0;
}
int mem_start(SortHostPart* part, void* a, void*, void*) {
  g_sort->start_a = a;
  part->callbacks[SORT_CB_READ] = reinterpret_cast<void*>(&mem_read);
  part->callbacks[SORT_CB_WRITE] = reinterpret_cast<void*>(&mem_write);
  return 0;
}
int mem_finish(SortRequest*, int status) {
  g_sort->finish_status = status;
  return 0;
}

// Entries made and released through the runtime table.
std::vector<void*> g_made, g_released, g_released_unmade;
int count_make_entry(void* routine, void** slot, SessionRecord*, void*) {
  *slot = routine;
  g_made.push_back(routine);
  return 0;
}
void count_release_entry(void* entry) {
  auto it = std::find(g_made.begin(), g_made.end(), entry);
  if (it == g_made.end()) {
    g_released_unmade.push_back(entry);
  } else {
    g_made.erase(it);
  }
  g_released.push_back(entry);
}

void* fn(const void* f) { return const_cast<void*>(f); }

class SortRequestTest : public ::testing::Test {
 protected:
  SortRequestTest() : runtime_(HOST_TABLE_RUNTIME) {
    runtime_->make_entry = count_make_entry;
    runtime_->release_entry = count_release_entry;
    g_made.clear();
    g_released.clear();
    g_released_unmade.clear();
    g_sort = &memory_;
  }
  ~SortRequestTest() override { g_sort = nullptr; }

  // A request over memory with `keys`.
  SortRequest memory_request(const std::vector<SortKey>& keys) {
    SortRequest r{};
    r.start = mem_start;
    r.second = mem_finish;
    r.record_length = sizeof(Rec);
    r.record_count = static_cast<int64_t>(memory_.in.size());
    r.keys = keys.data();
    r.key_count = static_cast<int32_t>(keys.size());
    return r;
  }

  // Every entry made was released, none twice or unmade, and the request
  // holds none any more.
  void expect_entries_released(const SortRequest& r) {
    EXPECT_TRUE(g_made.empty()) << g_made.size() << " entries not released";
    EXPECT_TRUE(g_released_unmade.empty()) << "released something that was no entry";
    for (void* e : r.part.entries) EXPECT_EQ(e, nullptr);
    EXPECT_EQ(r.start_entry, nullptr);
    EXPECT_EQ(r.second_entry, nullptr);
  }

  censurv_test::TestHost host_;
  glue_test::TableSwap<RuntimeServices> runtime_;
  MemorySort memory_;
};

TEST_F(SortRequestTest, KeyKindsAndOrders) {
  const std::vector<Rec> input = {
      rec(0, 3.5, 2, "b"), rec(1, missing_value('.'), -1, "a"), rec(2, -1, 2, "a"), rec(3, missing_value('A'), 0, "c"),
      rec(4, 2, -7, "b"),  rec(5, missing_value('_'), 2, "a"),  rec(6, 2, 5, "a"),
  };
  struct Case {
    const char* what;
    std::vector<SortKey> keys;
    std::vector<int> want;  // ids in sorted order, worked out by hand
  };
  const Case cases[] = {
      // Missing values first (._ . .A), then numbers; ids 4 and 6 tie on 2.
      {"double ascending", {{0, 8, SORT_KEY_DOUBLE, SORT_ASCENDING}}, {5, 1, 3, 2, 4, 6, 0}},
      // Reversed, with ties still in input order.
      {"double descending", {{0, 8, SORT_KEY_DOUBLE, SORT_DESCENDING}}, {0, 4, 6, 2, 3, 1, 5}},
      {"int32 ascending", {{8, 4, SORT_KEY_INT32, SORT_ASCENDING}}, {4, 1, 3, 0, 2, 5, 6}},
      // Tag "a" (ids 1 2 5 6) by k descending: 6(5) 2(2) 5(2) 1(-1); "b": 0(2) 4(-7); "c": 3.
      {"bytes then int32 descending",
       {{12, 4, SORT_KEY_BYTES, SORT_ASCENDING}, {8, 4, SORT_KEY_INT32, SORT_DESCENDING}},
       {6, 2, 5, 1, 0, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_ = MemorySort{};
    memory_.in = input;
    SortRequest r = memory_request(c.keys);
    ASSERT_EQ(run_sort_request(&r), 0);
    std::vector<int> got;
    for (const Rec& o : memory_.out) got.push_back(o.id);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(memory_.finish_status, 0);
    EXPECT_EQ(memory_.start_a, &r);
    expect_entries_released(r);
  }
}

TEST_F(SortRequestTest, EntriesReleasedLastSlotFirstThenTheTwoMadeHere) {
  memory_.in = {rec(0, 2, 0, "a"), rec(1, 1, 0, "a")};
  std::vector<SortKey> keys = {{0, 8, SORT_KEY_DOUBLE, SORT_ASCENDING}};
  SortRequest r = memory_request(keys);
  ASSERT_EQ(run_sort_request(&r), 0);
  const std::vector<void*> want = {
      fn(reinterpret_cast<const void*>(&mem_write)), fn(reinterpret_cast<const void*>(&mem_read)),
      fn(reinterpret_cast<const void*>(&sort_callback_entry)), fn(reinterpret_cast<const void*>(&mem_finish))};
  EXPECT_EQ(g_released, want);
  expect_entries_released(r);
}

TEST_F(SortRequestTest, UtilityFilesWithFrequencies) {
  // Records of (value, frequency), sorted by value as the percentile
  // collection does; the second callback leaves the sorted file at its start.
  const double rows[][2] = {{4, 1}, {1, 2}, {missing_value('.'), 3}, {3, 4}};
  HostUtilityFile* in = nullptr;
  HostUtilityFile* out = nullptr;
  ASSERT_EQ(host_ufile_open(&in, 0), 0);
  ASSERT_EQ(host_ufile_open(&out, 0), 0);
  for (const auto& row : rows) ASSERT_EQ(host_ufile_write(in, row, 16), 0);
  ASSERT_EQ(host_ufile_reset(in, 0), 0);
  ASSERT_EQ(host_ufile_reset(out, 0), 0);
  std::vector<SortKey> keys = {{0, 8, SORT_KEY_DOUBLE, SORT_ASCENDING}};
  SortRequest r{};
  r.start = host_sort_slot5();
  r.second = host_sort_slot6();
  ASSERT_NE(r.start, nullptr);
  ASSERT_NE(r.second, nullptr);
  r.input = in;
  r.output = out;
  r.record_length = 16;
  r.record_count = 4;
  std::vector<double> buffer(2 * 4);
  r.buffer = buffer.data();
  r.buffer_records = 4;
  r.keys = keys.data();
  r.key_count = 1;
  ASSERT_EQ(run_sort_request(&r), 0);
  const double want[][2] = {{missing_value('.'), 3}, {1, 2}, {3, 4}, {4, 1}};
  for (const auto& w : want) {
    double got[2];
    ASSERT_EQ(host_ufile_read(out, got, 16), 0);
    EXPECT_EQ(std::memcmp(got, w, 16), 0) << got[0] << " " << got[1];
  }
  double extra[2];
  EXPECT_EQ(host_ufile_read(out, extra, 16), -1);
  expect_entries_released(r);
  host_ufile_close(in, 1);
  host_ufile_close(out, 1);
}

TEST_F(SortRequestTest, FailuresComeBackAsStatusesWithEveryEntryReleased) {
  struct Case {
    const char* what;
    SortKey key;
    int fail_read_at;
    bool with_start;
    int want;
    int want_finish;  // status the second callback saw (12345: not called)
  };
  const Case cases[] = {
      // Refused before any callback runs: the first slot still holds the
      // start callback, which must not be released as an entry.
      {"key past the record", {20, 8, SORT_KEY_DOUBLE, SORT_ASCENDING}, -1, true, SORT_STATUS_BAD_REQUEST, 12345},
      {"unknown key type", {0, 8, 9, SORT_ASCENDING}, -1, true, SORT_STATUS_BAD_REQUEST, 12345},
      {"double key of 4 bytes", {0, 4, SORT_KEY_DOUBLE, SORT_ASCENDING}, -1, true, SORT_STATUS_BAD_REQUEST, 12345},
      {"read fails", {0, 8, SORT_KEY_DOUBLE, SORT_ASCENDING}, 1, true, -9, -9},
      {"no start callback",
       {0, 8, SORT_KEY_DOUBLE, SORT_ASCENDING},
       -1,
       false,
       SORT_STATUS_BAD_REQUEST,
       SORT_STATUS_BAD_REQUEST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_ = MemorySort{};
    memory_.in = {rec(0, 2, 0, "a"), rec(1, 1, 0, "a"), rec(2, 0, 0, "a")};
    memory_.fail_read_at = c.fail_read_at;
    std::vector<SortKey> keys = {c.key};
    SortRequest r = memory_request(keys);
    if (!c.with_start) r.start = nullptr;
    EXPECT_EQ(run_sort_request(&r), c.want);
    EXPECT_EQ(memory_.finish_status, c.want_finish);
    EXPECT_TRUE(memory_.out.empty());
    expect_entries_released(r);
  }
}

}  // namespace
