// Pieces of a job run side by side on the calling thread and the process's
// team: every piece exactly once, the first exception in piece order thrown
// again, a job started from a piece or by a second caller while the team is
// busy run without the team, and job after job on the same team.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/data/side_by_side.h"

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
