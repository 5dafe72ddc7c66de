// Pieces of a job run side by side on the calling thread and the process's
// team: every piece exactly once, the first exception in piece order thrown
// again, a job started from a piece (on the team or on the calling thread)
// or by a second caller while the team is busy run without the team, a team
// that cannot get the memory for a thread, and job after job on the same
// team.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/data/side_by_side.h"
#include "tests/common/failing_allocations.h"

namespace {

using halvex::run_side_by_side;

TEST(SideBySide, EveryPieceOnceJobAfterJob) {
  for (size_t count : {0, 1, 2, 7, 31, 64, 5, 31}) {
    std::vector<std::atomic<int>> runs(count);
    run_side_by_side(count, [&](size_t k) { runs[k].fetch_add(1); });
    for (size_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1) << count << " pieces, piece " << k;
  }
}

TEST(SideBySide, TheFirstExceptionInPieceOrderIsThrownAgain) {
  std::atomic<int> ran{0};
  try {
    run_side_by_side(16, [&](size_t k) {
      ran.fetch_add(1);
      if (k == 11 || k == 5) throw std::runtime_error("piece " + std::to_string(k));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "piece 5");
  }
  EXPECT_EQ(ran.load(), 16);  // the other pieces still ran
}

TEST(SideBySide, AJobFromAPieceRunsOnItsThread) {
  std::vector<std::atomic<int>> inner(8 * 8);
  run_side_by_side(8, [&](size_t outer) {
    const std::thread::id here = std::this_thread::get_id();
    run_side_by_side(8, [&](size_t k) {
      EXPECT_EQ(std::this_thread::get_id(), here);
      inner[outer * 8 + k].fetch_add(1);
    });
  });
  for (auto& n : inner) EXPECT_EQ(n.load(), 1);
}

// The calling thread takes pieces of its own job: a job started from one of
// those runs there alone, as it does on the team's threads (the caller
// holds the team already). The job has more pieces than any before it
// (the team then has a thread fewer than it has pieces), and each thread of
// the team holds its first piece until the caller has one, so the caller
// surely runs a piece.
TEST(SideBySide, AJobFromAPieceOnTheCallingThreadRunsThere) {
  constexpr size_t kPieces = 96;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> on_caller{0};
  std::vector<std::atomic<int>> inner(kPieces * 4);
  run_side_by_side(kPieces, [&](size_t outer) {
    const std::thread::id here = std::this_thread::get_id();
    if (here == caller) {
      on_caller.fetch_add(1);
    } else {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (on_caller.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    run_side_by_side(4, [&](size_t k) {
      EXPECT_EQ(std::this_thread::get_id(), here);
      inner[outer * 4 + k].fetch_add(1);
    });
  });
  for (auto& n : inner) EXPECT_EQ(n.load(), 1);
  EXPECT_GT(on_caller.load(), 0);
}

// No memory for another thread of the team: the job runs with the threads
// there are (the calling thread at least), and no exception leaves it.
TEST(SideBySide, NoMemoryForAThreadRunsTheJobWithFewer) {
  if (!censurv_test::failures_injectable()) GTEST_SKIP() << "the sanitizer's runtime owns operator new";
  // More pieces than any other job of this program asks, so that the team
  // must grow for this one.
  constexpr size_t kPieces = 128;
  std::vector<std::atomic<int>> runs(kPieces);
  censurv_test::allocations_first = 1;  // the job's own list of failures
  censurv_test::failing_allocations = 1000;
  bool thrown = false;
  try {
    run_side_by_side(kPieces, [&](size_t k) { runs[k].fetch_add(1); });
  } catch (const std::bad_alloc&) {
    thrown = true;
  }
  censurv_test::failing_allocations = 0;
  EXPECT_FALSE(thrown);
  for (size_t k = 0; k < kPieces; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
}

TEST(SideBySide, TwoCallersAtOnceBothFinish) {
  std::vector<std::atomic<int>> a(40), b(40);
  std::thread other([&] {
    for (int rep = 0; rep < 50; ++rep) run_side_by_side(40, [&](size_t k) { b[k].fetch_add(1); });
  });
  for (int rep = 0; rep < 50; ++rep) run_side_by_side(40, [&](size_t k) { a[k].fetch_add(1); });
  other.join();
  for (size_t k = 0; k < 40; ++k) {
    EXPECT_EQ(a[k].load(), 50);
    EXPECT_EQ(b[k].load(), 50);
  }
}

}  // namespace
