// vqrowstore's parallel items: every item runs exactly once, and no item of
// the second stage starts before every item of the first has returned, with
// any thread count, across many jobs back to back (a worker late for one job
// must not run items of the next), also when one kind of job repeats (its
// later runs are sized by the timing of the earlier ones); a job started
// from inside an item of the same store runs to the end on that thread
// instead of waiting for the busy workers; a long item does not keep the
// rest of its thread's run from being taken; bad requests are refused.
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <vector>

#include "tests/common/npmle/npmle_fixture.h"

namespace npmle_test {
namespace {

struct Job {
  int64_t barrier;
  std::vector<std::atomic<int>> runs;
  std::atomic<int64_t> first_done{0};
  std::atomic<int> early{0};  // second-stage items that saw the first stage unfinished
  bool long_first = false;    // the first item of each stage takes milliseconds
  explicit Job(int64_t count, int64_t b) : barrier(b), runs(static_cast<size_t>(count)) {}
};

void item(void* arg, int64_t i) {
  auto* j = static_cast<Job*>(arg);
  j->runs[static_cast<size_t>(i)].fetch_add(1);
  if (j->long_first && (i == 0 || i == j->barrier)) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  if (i < j->barrier) {
    volatile double x = 0;
    for (int k = 0; k < 200 + 50 * static_cast<int>(i % 7); ++k) x = x + k;  // uneven items
    j->first_done.fetch_add(1);
  } else if (j->first_done.load() != j->barrier) {
    j->early.fetch_add(1);
  }
}

TEST(RowStoreItems, EachItemOnceAndStagesInOrder) {
  auto* s = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  ASSERT_NE(s, nullptr);
  for (int32_t threads : {1, 2, 7, 32}) {
    s->set_thread_count(s, threads);
    for (int rep = 0; rep < 300; ++rep) {
      const int64_t count = rep < 200 ? 1 + (rep * 37) % 300 : 150;  // the last ones repeat one kind
      const int64_t barrier = rep % 3 == 0 ? count : (rep * 11) % (count + 1);
      Job job(count, barrier);
      ASSERT_EQ(s->run_items(s, count, barrier, item, &job), ROWSTORE_OK);
      for (int64_t i = 0; i < count; ++i) ASSERT_EQ(job.runs[static_cast<size_t>(i)].load(), 1) << threads << " " << i;
      EXPECT_EQ(job.early.load(), 0) << threads;
    }
  }
  // Nested jobs: every outer item runs a whole inner job of its own.
  struct Nested {
    VqRowStore* store;
    std::vector<std::unique_ptr<Job>> inner;
    std::atomic<int> failed{0};
  };
  for (int32_t threads : {1, 3, 32}) {
    s->set_thread_count(s, threads);
    Nested n{s, {}, {}};
    for (int k = 0; k < 40; ++k) n.inner.push_back(std::make_unique<Job>(64, 20));
    auto outer = [](void* arg, int64_t i) {
      auto* n = static_cast<Nested*>(arg);
      if (n->store->run_items(n->store, 64, 20, item, n->inner[static_cast<size_t>(i)].get()) != ROWSTORE_OK)
        n->failed.fetch_add(1);
    };
    ASSERT_EQ(s->run_items(s, 40, 40, outer, &n), ROWSTORE_OK);
    EXPECT_EQ(n.failed.load(), 0);
    for (auto& j : n.inner) {
      for (auto& r : j->runs) EXPECT_EQ(r.load(), 1) << threads;
      EXPECT_EQ(j->early.load(), 0) << threads;
    }
  }
  Job none(1, 1);
  EXPECT_EQ(s->run_items(s, 0, 0, item, &none), ROWSTORE_OK);
  EXPECT_EQ(none.runs[0].load(), 0);
  EXPECT_EQ(s->run_items(s, 4, 5, item, &none), ROWSTORE_BAD_ARGUMENT);
  EXPECT_EQ(s->run_items(s, -1, 0, item, &none), ROWSTORE_BAD_ARGUMENT);
  EXPECT_EQ(s->run_items(s, 4, 2, nullptr, &none), ROWSTORE_BAD_ARGUMENT);
  s->base.release(&s->base);
}

// A long item first in each stage: the threads done with their own runs
// take the rest of its run, and still every item runs once, in stage order.
TEST(RowStoreItems, TheRestOfALongItemsRunIsTakenByOthers) {
  auto* s = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  ASSERT_NE(s, nullptr);
  for (int32_t threads : {2, 7, 32}) {
    s->set_thread_count(s, threads);
    for (int rep = 0; rep < 20; ++rep) {
      const int64_t count = 65 + rep % 3, barrier = rep % 2 == 0 ? count : 20;
      Job job(count, barrier);
      job.long_first = true;
      ASSERT_EQ(s->run_items(s, count, barrier, item, &job), ROWSTORE_OK);
      for (int64_t i = 0; i < count; ++i) ASSERT_EQ(job.runs[static_cast<size_t>(i)].load(), 1) << threads << " " << i;
      EXPECT_EQ(job.early.load(), 0) << threads;
    }
  }
  s->base.release(&s->base);
}

}  // namespace
}  // namespace npmle_test
