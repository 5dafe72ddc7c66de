// Replicates in batches on the row store's threads draw what one serial loop
// draws: every piece of every replicate starts from the serial stream's
// state at its first unit (whether its batch's states were kept before the
// job or by the item that runs ahead during the job before), the batches
// are folded in replicate order, and the stream ends where the serial loop
// leaves it. Batch counts around the batch size, pieces of a few large
// replicates, 1 to 32 threads; an unusable seed reaches every piece.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "estimation/replicate_batches.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace {

struct Case {
  int32_t count;
  int64_t units;
  int32_t threads;
};

TEST(ReplicateBatches, DrawFromTheSerialStreamAndFoldInOrder) {
  auto* rs = reinterpret_cast<VqRowStore*>(npmle_test::load(u"vqrowstore"));
  ASSERT_NE(rs, nullptr);
  const Case cases[] = {{1, 50000, 8},    {3, 40000, 32}, {63, 1000, 32}, {64, 1000, 32}, {65, 2000, 7},
                        {130, 40000, 32}, {200, 17, 2},   {129, 500, 1},  {0, 10, 4}};
  for (const Case& c : cases) {
    rs->set_thread_count(rs, c.threads);
    RngState serial, stream;
    rng_state_init(&serial, 4242);
    rng_state_init(&stream, 4242);
    std::vector<double> want(static_cast<size_t>(c.count * c.units) + 1);
    ASSERT_EQ(rng_uniforms(&serial, c.count * c.units, want.data()), 0);
    std::vector<RngState> states(static_cast<size_t>(replicate_batch_states(c.count)));
    std::vector<double> first(static_cast<size_t>(kReplicateBatch + kPiecesPerBatch), -1.0);
    int32_t folded = 0;
    // An item draws its piece for `group` replicates (as many as the
    // threads leave to each).
    auto piece = [&](const RngState* st, int32_t pieces, bool usable, int64_t item, int32_t group) {
      EXPECT_TRUE(group >= 1 && group <= kMaxReplicateGroup) << group;
      const int64_t from = piece_begin(c.units, pieces, static_cast<int32_t>(item % pieces));
      for (int32_t g = 0; g < group; ++g) {
        UnitUniforms u(st[item + g * pieces], c.units, usable, from);
        first[static_cast<size_t>(item + g * pieces)] = u.at(from);
      }
    };
    auto fold = [&](int32_t n, int32_t pieces) {
      // The cut is made for the threads of the row store.
      EXPECT_EQ(pieces, replicate_pieces(n, c.units, c.threads));
      for (int32_t k = 0; k < n; ++k)
        for (int32_t q = 0; q < pieces; ++q) {
          const int64_t unit = static_cast<int64_t>(folded + k) * c.units + piece_begin(c.units, pieces, q);
          EXPECT_EQ(first[static_cast<size_t>(k * pieces + q)], want[static_cast<size_t>(unit)])
              << c.count << " replicates, replicate " << folded + k << " piece " << q;
        }
      folded += n;
    };
    EXPECT_TRUE(run_replicate_batches(rs, &stream, c.count, c.units, true, states.data(), piece, fold));
    EXPECT_EQ(folded, c.count);
    double a = 0, b = 0;
    rng_uniforms(&serial, 1, &a);
    rng_uniforms(&stream, 1, &b);
    EXPECT_EQ(a, b) << c.count << " replicates: the stream goes on where the serial loop leaves it";
  }
  // An unusable seed: every piece reads 0, and the call says so.
  rs->set_thread_count(rs, 8);
  {
    RngState bad;
    rng_state_init(&bad, 0);
    std::vector<RngState> states(static_cast<size_t>(replicate_batch_states(150)));
    int bad_pieces = 0;
    int32_t folded = 0;
    EXPECT_FALSE(run_replicate_batches(
        rs, &bad, 150, 100, true, states.data(),
        [&](const RngState* st, int32_t pieces, bool usable, int64_t item, int32_t group) {
          for (int32_t g = 0; g < group; ++g) {
            const int64_t from = piece_begin(100, pieces, static_cast<int32_t>(item % pieces));
            UnitUniforms u(st[item + g * pieces], 100, usable, from);
            if (usable || u.at(from) != 0) __atomic_add_fetch(&bad_pieces, 1, __ATOMIC_RELAXED);
          }
        },
        [&](int32_t n, int32_t) { folded += n; }));
    EXPECT_EQ(bad_pieces, 0);
    EXPECT_EQ(folded, 150);
  }
  rs->base.release(&rs->base);
}

TEST(ReplicateBatches, WithoutDrawsEveryPieceStartsFromTheSameState) {
  auto* rs = reinterpret_cast<VqRowStore*>(npmle_test::load(u"vqrowstore"));
  ASSERT_NE(rs, nullptr);
  rs->set_thread_count(rs, 4);
  RngState from, stream;
  rng_state_init(&from, 4242);
  stream = from;
  std::vector<RngState> states(static_cast<size_t>(replicate_batch_states(70)));
  int moved = 0;
  int32_t folded = 0;
  EXPECT_TRUE(run_replicate_batches(
      rs, &stream, 70, 50000, false, states.data(),
      [&](const RngState* st, int32_t pieces, bool, int64_t item, int32_t group) {
        for (int32_t g = 0; g < group; ++g)
          if (std::memcmp(&st[item + g * pieces], &from, sizeof from) != 0)
            __atomic_add_fetch(&moved, 1, __ATOMIC_RELAXED);
      },
      [&](int32_t n, int32_t) { folded += n; }));
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(folded, 70);
  EXPECT_EQ(std::memcmp(&stream, &from, sizeof from), 0);
  rs->base.release(&rs->base);
}

// A row store whose record ends before thread_counts (an older host): the
// field past its size is not read, and the pieces are cut for one thread.
TEST(ReplicateBatches, StoreWithoutThreadCountsCutsForOneThread) {
  static bool called = false;
  VqRowStore old{};
  old.size = static_cast<uint32_t>(offsetof(VqRowStore, thread_counts));
  // Past the record's end: what a caller must not read.
  old.thread_counts = [](VqRowStore*, int32_t* asked, int32_t* started) {
    called = true;
    *asked = *started = 32;
    return 0;
  };
  RngState stream;
  rng_state_init(&stream, 4242);
  std::vector<RngState> states(static_cast<size_t>(replicate_batch_states(64)));
  int32_t folded = 0;
  // 64 replicates of 100,000 units: two pieces each for 32 threads, one for one.
  ASSERT_EQ(replicate_pieces(64, 100000, 32), 2);
  EXPECT_TRUE(run_replicate_batches(
      &old, &stream, 64, 100000, true, states.data(), [](const RngState*, int32_t, bool, int64_t, int32_t) {},
      [&](int32_t n, int32_t pieces) {
        EXPECT_EQ(pieces, replicate_pieces(n, 100000, 1));
        folded += n;
      }));
  EXPECT_FALSE(called);
  EXPECT_EQ(folded, 64);
}

}  // namespace
