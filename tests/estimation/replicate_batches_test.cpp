// Replicates in batches on the row store's threads draw what one serial loop
// draws: every piece of every replicate starts from the serial stream's
// state at its first unit (whether its batch's states were kept before the
// job or by the item that runs ahead during the job before), the batches
// are folded in replicate order, and the stream ends where the serial loop
// leaves it. Batch counts around the batch size, pieces of a few large
// replicates, 1 to 32 threads; an unusable seed reaches every piece.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "estimation/replicate_batches.h"
#include "estimation/stream_walk.h"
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
  // Each case with the states kept by the batches, then by a walk ahead.
  for (const bool walked : {false, true})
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
        // The cut is made for the threads of the row store, or those the walk
        // was started for.
        EXPECT_EQ(pieces, replicate_pieces(n, c.units, walked ? c.threads + 1 : c.threads));
        for (int32_t k = 0; k < n; ++k)
          for (int32_t q = 0; q < pieces; ++q) {
            const int64_t unit = static_cast<int64_t>(folded + k) * c.units + piece_begin(c.units, pieces, q);
            EXPECT_EQ(first[static_cast<size_t>(k * pieces + q)], want[static_cast<size_t>(unit)])
                << c.count << " replicates, replicate " << folded + k << " piece " << q;
          }
        folded += n;
      };
      StreamWalk* walk = walked ? stream_walk_start(stream, c.count, c.units, true, c.threads + 1) : nullptr;
      if (walked && c.count > 0) {
        ASSERT_NE(walk, nullptr);
        EXPECT_TRUE(stream_walk_matches(walk, stream, c.count, c.units, true));
      }
      EXPECT_TRUE(run_replicate_batches(rs, &stream, c.count, c.units, true, states.data(), piece, fold, walk));
      stream_walk_stop(walk);
      EXPECT_EQ(folded, c.count);
      double a = 0, b = 0;
      rng_uniforms(&serial, 1, &a);
      rng_uniforms(&stream, 1, &b);
      EXPECT_EQ(a, b) << c.count << " replicates: the stream goes on where the serial loop leaves it"
                      << (walked ? " (walked ahead)" : "");
    }
  // An unusable seed: every piece reads 0, and the call says so (walked
  // ahead or not).
  rs->set_thread_count(rs, 8);
  for (const bool walked : {false, true}) {
    RngState bad;
    rng_state_init(&bad, 0);
    StreamWalk* walk = walked ? stream_walk_start(bad, 150, 100, true, 8) : nullptr;
    ASSERT_EQ(walk != nullptr, walked);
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
        [&](int32_t n, int32_t) { folded += n; }, walk));
    stream_walk_stop(walk);
    EXPECT_EQ(bad_pieces, 0);
    EXPECT_EQ(folded, 150);
  }
  rs->base.release(&rs->base);
}

TEST(StreamWalk, StartsOnlyWhereItServesAndStopsUnread) {
  RngState from, other;
  rng_state_init(&from, 4242);
  rng_state_init(&other, 4243);
  // Whether a run starts one: threads to spare and a stream of millions of
  // draws (the NPMLE-only step's one imputation of 10^4 units got a thread
  // for 35 microseconds of walking).
  struct Worth {
    int32_t count;
    int64_t units;
    int32_t threads;
    bool worth;
  };
  for (const Worth& c : {Worth{1, 10000, 32, false}, Worth{1000, 10000, 32, true}, Worth{1000, 3999, 32, false},
                         Worth{1000, 4000, 32, true}, Worth{1000, 1000000, 3, false}, Worth{1000, 1000000, 4, true},
                         Worth{1, 1000000000, 2, false}})
    EXPECT_EQ(stream_walk_worth(c.count, c.units, c.threads), c.worth) << c.count << " " << c.units << " " << c.threads;
  // One thread asked for, no replicate, no unit: no walk.
  EXPECT_EQ(stream_walk_start(from, 10, 100, true, 1), nullptr);
  EXPECT_EQ(stream_walk_start(from, 0, 100, true, 4), nullptr);
  EXPECT_EQ(stream_walk_start(from, 10, 0, true, 4), nullptr);
  StreamWalk* walk = stream_walk_start(from, 1000, 100000, true, 4);
  ASSERT_NE(walk, nullptr);
  // Only the run it was started for takes it up.
  EXPECT_TRUE(stream_walk_matches(walk, from, 1000, 100000, true));
  EXPECT_FALSE(stream_walk_matches(walk, other, 1000, 100000, true));
  EXPECT_FALSE(stream_walk_matches(walk, from, 999, 100000, true));
  EXPECT_FALSE(stream_walk_matches(walk, from, 1000, 100001, true));
  EXPECT_FALSE(stream_walk_matches(walk, from, 1000, 100000, false));
  EXPECT_FALSE(stream_walk_matches(nullptr, from, 1000, 100000, true));
  // Stopped long before its end (10^8 draws), nobody reading: it returns.
  stream_walk_stop(walk);
  stream_walk_stop(nullptr);
  // Without draws every piece starts from the same state.
  walk = stream_walk_start(from, 70, 50000, false, 4);
  ASSERT_NE(walk, nullptr);
  bool usable = false;
  const RngState* st = stream_walk_states(walk, 64, &usable);
  EXPECT_TRUE(usable);
  for (int32_t i = 0; i < 6 * replicate_pieces(6, 50000); ++i) EXPECT_EQ(std::memcmp(&st[i], &from, sizeof from), 0);
  const RngState end = stream_walk_end(walk, &usable);
  EXPECT_EQ(std::memcmp(&end, &from, sizeof from), 0);
  stream_walk_stop(walk);
}

}  // namespace
