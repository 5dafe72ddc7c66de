// Threads and memory that run short in the row store and the sort tree:
// a pool whose threads the system refuses (all or some) still runs every
// item and block, with the same results; an item or a task callback that
// runs out of memory on any thread makes the job's code and leaves the
// store fit for the next job; a sort-tree insert that cannot allocate is
// refused and leaves the tree as it was. Allocation failures are injected
// through this program's own operator new (failing_allocations.h).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hostif/ext/vqsorttree.h"
#include "tests/common/failing_allocations.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

struct Store {
  VqRowStore* s = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  ~Store() { s->base.release(&s->base); }
};

// A table of one double per row: 1, 2, ..., n.
RowTable* counting_table(VqRowStore* s, int64_t n) {
  RowTableDesc d{8, 8, 0, 0, nullptr};
  RowTable* t = s->create_table(s, &d);
  for (int64_t i = 0; i < n; ++i) {
    *static_cast<double*>(s->current_row(t)) = static_cast<double>(i + 1);
    s->append(t, s->position(t), s->position(t));
  }
  s->finish(t);
  return t;
}

// A row task that sums its rows (exact: integers below 2^53); the map of
// the row with value `throw_at` throws std::bad_alloc (0: none).
struct SumHeader {
  double throw_at = 0;
};
void sum_init(void* block, void* header) { std::memcpy(block, header, sizeof(SumHeader)); }
void sum_map(void* block, double* const* rows) {
  auto* b = static_cast<double*>(block);
  if (rows[0][0] == b[0]) throw std::bad_alloc();
  b[1] += rows[0][0];
}
void sum_reduce(void* master, const void* other) {
  static_cast<double*>(master)[1] += static_cast<const double*>(other)[1];
}

// Runs the sum task: its code, and the sum in *sum when it succeeded.
int run_sum(VqRowStore* s, RowTable* table, double throw_at, double* sum) {
  SumHeader h{throw_at};
  RowTable* tables[1] = {table};
  RowTask t{};
  t.block_size = 2 * sizeof(double);
  t.header = &h;
  t.store = s;
  t.tables = tables;
  t.table_count = 1;
  t.init = sum_init;
  t.map = sum_map;
  t.reduce = sum_reduce;
  const int rc = s->run_task(s, &t);
  if (rc == ROWSTORE_OK) {
    *sum = static_cast<double*>(t.result)[1];
    s->release_result(s, &t);
  } else {
    EXPECT_EQ(t.result, nullptr);
  }
  return rc;
}

// Items that count their runs and where they ran; every `every`-th one
// throws (std::bad_alloc, or another exception).
struct Items {
  std::vector<std::atomic<int>> runs;
  int64_t every = 0;  // items i with i % every == 1 fail (0: none)
  bool out_of_memory = true;
  std::atomic<int> on_workers{0};
  std::thread::id caller = std::this_thread::get_id();
  explicit Items(int64_t n) : runs(static_cast<size_t>(n)) {}
};
void count_item(void* arg, int64_t i) {
  auto* j = static_cast<Items*>(arg);
  j->runs[static_cast<size_t>(i)].fetch_add(1);
  if (std::this_thread::get_id() != j->caller) j->on_workers.fetch_add(1);
  // Long enough that the workers take items before the caller runs out.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (j->every > 0 && i % j->every == 1) {
    if (j->out_of_memory) throw std::bad_alloc();
    throw std::runtime_error("item failed");
  }
}

class RowStoreFailures : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("VQROWSTORE_TEST_THREAD_LIMIT"); }
};

TEST_F(RowStoreFailures, ThreadsTheSystemRefusesLeaveTheRestToRunWithTheSameResults) {
  Store st;
  const int64_t n = 300000;  // many blocks
  RowTable* t = counting_table(st.s, n);
  const double exact = static_cast<double>(n) * static_cast<double>(n + 1) / 2;
  // limit: worker threads the system lets the pool start; started: the
  // threads the store then says it runs on (the caller included).
  struct Case {
    const char* limit;
    int32_t started;
  };
  for (const Case& c : {Case{"0", 1}, Case{"3", 4}, Case{"100", 8}}) {
    SCOPED_TRACE(c.limit);
    setenv("VQROWSTORE_TEST_THREAD_LIMIT", c.limit, 1);
    ASSERT_EQ(st.s->set_thread_count(st.s, 8), ROWSTORE_OK);
    int32_t asked = 0, started = 0;
    ASSERT_EQ(st.s->thread_counts(st.s, &asked, &started), ROWSTORE_OK);
    EXPECT_EQ(started, 8) << "no job has needed the threads yet";
    double sum = 0;
    ASSERT_EQ(run_sum(st.s, t, 0, &sum), ROWSTORE_OK);
    EXPECT_EQ(sum, exact);
    Items items(200);
    ASSERT_EQ(st.s->run_items(st.s, 200, 100, count_item, &items), ROWSTORE_OK);
    for (auto& r : items.runs) EXPECT_EQ(r.load(), 1);
    if (c.started == 1) {
      EXPECT_EQ(items.on_workers.load(), 0);
    }
    ASSERT_EQ(st.s->thread_counts(st.s, &asked, &started), ROWSTORE_OK);
    EXPECT_EQ(asked, 8);
    EXPECT_EQ(started, c.started);
  }
  st.s->release_table(&t);
}

TEST_F(RowStoreFailures, AnItemThatFailsOnAnyThreadMakesTheJobsCodeAndTheOthersStillRun) {
  Store st;
  // code: what run_items returns when some items end in that exception.
  struct Case {
    int32_t threads;
    bool out_of_memory;
    int code;
  };
  for (const Case& c :
       {Case{8, true, ROWSTORE_NO_MEMORY}, Case{8, false, ROWSTORE_ITEM_FAILED}, Case{1, true, ROWSTORE_NO_MEMORY}}) {
    SCOPED_TRACE(c.threads);
    st.s->set_thread_count(st.s, c.threads);
    Items items(64);
    items.every = 7;
    items.out_of_memory = c.out_of_memory;
    EXPECT_EQ(st.s->run_items(st.s, 64, 32, count_item, &items), c.code);
    for (auto& r : items.runs) EXPECT_EQ(r.load(), 1);
    if (c.threads > 1) {
      EXPECT_GT(items.on_workers.load(), 0) << "no item ran on a worker";
    }
    // The next job of the same store is not marked by the failure.
    Items next(64);
    EXPECT_EQ(st.s->run_items(st.s, 64, 64, count_item, &next), ROWSTORE_OK);
    for (auto& r : next.runs) EXPECT_EQ(r.load(), 1);
  }
}

TEST_F(RowStoreFailures, ARowTaskWhoseCallbackRunsOutOfMemoryFailsAndTheNextSucceeds) {
  Store st;
  const int64_t n = 300000;
  RowTable* t = counting_table(st.s, n);
  const double exact = static_cast<double>(n) * static_cast<double>(n + 1) / 2;
  for (int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    st.s->set_thread_count(st.s, threads);
    for (double at : {1.0, 150001.0, static_cast<double>(n)}) {  // first, middle and last block
      double sum = 0;
      EXPECT_EQ(run_sum(st.s, t, at, &sum), ROWSTORE_NO_MEMORY) << at;
      ASSERT_EQ(run_sum(st.s, t, 0, &sum), ROWSTORE_OK);
      EXPECT_EQ(sum, exact);
    }
  }
  st.s->release_table(&t);
}

TEST_F(RowStoreFailures, ATableThatCannotGrowRefusesTheRowAndKeepsWhatItHas) {
  if (!censurv_test::failures_injectable()) GTEST_SKIP() << "the sanitizer's runtime owns operator new";
  Store st;
  RowTableDesc d{8, 8, 0, 0, nullptr};
  // Its record, then its row buffer.
  for (int first : {0, 1}) {
    censurv_test::allocations_first = first;
    censurv_test::failing_allocations = 1;
    RowTable* refused = st.s->create_table(st.s, &d);
    censurv_test::failing_allocations = 0;
    EXPECT_EQ(refused, nullptr) << first;
  }
  // A chunk, then the slot of the table's second chunk: 16 rows fill the
  // first chunk, the 17th needs both.
  for (int first : {0, 1}) {
    SCOPED_TRACE(first);
    RowTable* t = st.s->create_table(st.s, &d);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 16; ++i) {
      *static_cast<double*>(st.s->current_row(t)) = i;
      ASSERT_EQ(st.s->append(t, i, i), ROWSTORE_OK);
    }
    *static_cast<double*>(st.s->current_row(t)) = 16;
    censurv_test::allocations_first = first;
    censurv_test::failing_allocations = 1;
    EXPECT_EQ(st.s->append(t, 16, 16), ROWSTORE_NO_MEMORY);
    censurv_test::failing_allocations = 0;
    EXPECT_EQ(st.s->row_count(t), 16);
    EXPECT_EQ(st.s->current_row(t), nullptr);  // no more rows after a failed append
    EXPECT_EQ(st.s->row_at(t, 15)[0], 15);
    st.s->release_table(&t);
  }
}

struct Node {
  SortTreeLinks links;
  double key;
};

TEST_F(RowStoreFailures, ASortTreeInsertThatCannotAllocateIsRefusedAndTheTreeKept) {
  if (!censurv_test::failures_injectable()) GTEST_SKIP() << "the sanitizer's runtime owns operator new";
  auto* h = reinterpret_cast<VqSortTree*>(load(u"vqsorttree"));
  ASSERT_NE(h, nullptr);
  SortTreeParams p{1, 16, SORTTREE_KEY_DOUBLE, 1};
  SortTree* tree = h->create(h, &p, 0, 0);
  ASSERT_NE(tree, nullptr);
  Node a{{}, 2.0}, b{{}, 1.0}, c{{}, 3.0};
  ASSERT_EQ(h->insert(tree, &a), &a);
  censurv_test::failing_allocations = 1;
  void* refused = h->insert(tree, &b);
  censurv_test::failing_allocations = 0;
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(h->count(tree), 1);
  const double one = 1.0;
  EXPECT_EQ(h->find(tree, &one), nullptr);
  // An equal key needs no allocation: still found while memory is short.
  Node a2{{}, 2.0};
  censurv_test::failing_allocations = 1;
  EXPECT_EQ(h->insert(tree, &a2), &a);
  censurv_test::failing_allocations = 0;
  // With memory again: inserted, in order.
  EXPECT_EQ(h->insert(tree, &b), &b);
  EXPECT_EQ(h->insert(tree, &c), &c);
  EXPECT_EQ(h->first(tree), &b);
  EXPECT_EQ(h->next(&b), &a);
  EXPECT_EQ(h->next(&a), &c);
  EXPECT_EQ(h->next(&c), nullptr);
  h->destroy(tree);
  h->base.release(&h->base);
}

}  // namespace
}  // namespace npmle_test
