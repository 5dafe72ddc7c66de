// vqrowstore's parallel items: every item runs exactly once, and no item of
// the second stage starts before every item of the first has returned, with
// any thread count, across many jobs back to back (a worker late for one job
// must not run items of the next), also when one kind of job repeats (its
// later runs are sized by the timing of the earlier ones); a job started
// from inside an item of the same store runs to the end on that thread
// instead of waiting for the busy workers; a long item does not keep the
// rest of its thread's run from being taken; bad requests are refused. Jobs
// inside a hold_workers bracket (nested, and from inside an item) keep those
// rules, and once the bracket closes the idle workers sleep.
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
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

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Short jobs back to back inside a bracket (as an estimator's passes) run as
// outside it; brackets nest, and one opened from inside an item is ignored,
// as is a close without an open; and idle workers never poll without end:
// once the jobs are over they sleep and take no CPU.
TEST(RowStoreItems, HeldWorkersRunJobsAsBeforeAndSleepOnceReleased) {
  auto* s = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->hold_workers, nullptr);
  s->set_thread_count(s, 16);
  EXPECT_EQ(s->hold_workers(s, 0), ROWSTORE_OK);  // a close without an open
  ASSERT_EQ(s->hold_workers(s, 1), ROWSTORE_OK);
  ASSERT_EQ(s->hold_workers(s, 1), ROWSTORE_OK);
  auto inside = [](void* arg, int64_t i) {
    auto* store = static_cast<VqRowStore*>(arg);
    if (i % 5 == 0) {  // ignored on a worker's thread: opens and closes there change nothing
      store->hold_workers(store, 1);
      store->hold_workers(store, 0);
      store->hold_workers(store, 0);
    }
  };
  for (int rep = 0; rep < 400; ++rep) {
    const int64_t count = 64 + rep % 5, barrier = 32;
    Job job(count, barrier);
    ASSERT_EQ(s->run_items(s, count, barrier, item, &job), ROWSTORE_OK);
    for (int64_t i = 0; i < count; ++i) ASSERT_EQ(job.runs[static_cast<size_t>(i)].load(), 1) << rep << " " << i;
    EXPECT_EQ(job.early.load(), 0) << rep;
    if (rep % 50 == 0) {
      ASSERT_EQ(s->run_items(s, 40, 40, inside, s), ROWSTORE_OK);
    }
  }
  EXPECT_EQ(s->hold_workers(s, 0), ROWSTORE_OK);
  EXPECT_EQ(s->hold_workers(s, 0), ROWSTORE_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the polls of the last job end
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // 15 workers polling through the sleep would take 4.5 s of CPU.
  EXPECT_LT(process_cpu_seconds() - before, 0.15);
  s->base.release(&s->base);
}

// The workers' stacks are the size a thread gets from RLIMIT_STACK (8 MB
// when it is unlimited): an item may go as deep on a worker as on the
// calling thread. Each worker reports the stack it runs on, and each item
// uses all but 1 MB of that size, touching every page, so a smaller stack
// runs into its guard page.
int64_t deep_stack(int64_t depth) {
  constexpr size_t kPage = 4096;
  volatile unsigned char frame[64 << 10];
  for (size_t at = 0; at < sizeof frame; at += kPage) frame[at] = static_cast<unsigned char>(depth);
  return depth <= 1 ? frame[0] : deep_stack(depth - 1) + frame[sizeof frame - kPage];
}

TEST(RowStoreItems, WorkersHaveTheStackOfAThread) {
  rlimit st{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &st), 0);
  const uint64_t stack = st.rlim_cur == RLIM_INFINITY ? uint64_t{8} << 20 : st.rlim_cur;
  if (stack < (uint64_t{3} << 20)) GTEST_SKIP() << "stacks below 3 MB here";
  const uint64_t used = std::min<uint64_t>(stack, uint64_t{64} << 20) - (uint64_t{1} << 20);
  struct Deep {
    int64_t frames;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> done{0}, on_workers{0};
    std::atomic<uint64_t> smallest{UINT64_MAX};  // of the workers' stacks
    std::atomic<int64_t> sink{0};                // keeps the recursion from being left out
  } deep{static_cast<int64_t>(used >> 16)};
  auto* s = reinterpret_cast<VqRowStore*>(load(u"vqrowstore"));
  ASSERT_NE(s, nullptr);
  s->set_thread_count(s, 8);
  auto run = [](void* arg, int64_t) {
    auto* d = static_cast<Deep*>(arg);
    size_t size = SIZE_MAX;
    if (std::this_thread::get_id() != d->caller) {
      d->on_workers.fetch_add(1);
      pthread_attr_t attr;
      void* base = nullptr;
      size = 0;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
      }
      for (uint64_t was = d->smallest.load(); size < was && !d->smallest.compare_exchange_weak(was, size);) {
      }
    }
    // On a stack found too small the assertion below fails instead of a fault.
    if ((static_cast<uint64_t>(d->frames) << 16) + (uint64_t{512} << 10) <= size)
      d->sink.fetch_add(deep_stack(d->frames));
    d->done.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // so that the others take items too
  };
  ASSERT_EQ(s->run_items(s, 8, 8, run, &deep), ROWSTORE_OK);
  EXPECT_EQ(deep.done.load(), 8);
  ASSERT_GT(deep.on_workers.load(), 0);
  EXPECT_GE(deep.smallest.load(), std::min<uint64_t>(stack, uint64_t{64} << 20));
  s->base.release(&s->base);
}

}  // namespace
}  // namespace npmle_test
