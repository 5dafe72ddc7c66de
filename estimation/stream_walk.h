// The random stream of a run of replicates walked ahead on a thread of its
// own. Every piece of every replicate starts from the stream's state at its
// first unit, and moving the stream on is serial (about 3.5 ns a draw, 10^9
// draws for 1,000 imputations of 10^6 units). A walk started as soon as the
// units are known (before the sample's fit) keeps every piece's state, in
// run_replicate_batches' order, while the fit and then the draws run: the
// same states as the serial loop, so the same bits.
#pragma once
#include <cstdint>

#include "estimation/rng.h"

struct StreamWalk;

// Starts walking from `from` for `count` replicates of `units` units (the
// stream moves on by `units` draws a replicate, none when !draw). Null when
// it is not worth a thread (fewer than 2 threads asked for, no replicate, or
// more states than it keeps) or when memory or the thread cannot be had:
// the replicates then walk the stream themselves.
StreamWalk* stream_walk_start(const RngState& from, int32_t count, int64_t units, bool draw, int32_t threads);

// Whether a walk of `count` replicates of `units` units pays for its thread:
// the walk is a thread beside the CPUCOUNT threads of the jobs, so it is
// started only with threads to spare (CPUCOUNT 4 or more) and for a stream
// long enough (about 4 million draws, 15 ms) that starting a thread is
// small beside it. Otherwise the replicates walk the stream themselves.
bool stream_walk_worth(int32_t count, int64_t units, int32_t threads);

// Whether `walk` walks what run_replicate_batches(stream = from, count,
// units, draw) needs.
bool stream_walk_matches(const StreamWalk* walk, const RngState& from, int32_t count, int64_t units, bool draw);

// The threads the walk cuts the replicates' pieces for (replicate_pieces).
int32_t stream_walk_threads(const StreamWalk* walk);

// The states of the pieces of the batch of run_replicate_batches that
// starts at replicate `first`, once the walk has kept them; *usable is
// false when the stream could not be read.
const RngState* stream_walk_states(StreamWalk* walk, int32_t first, bool* usable);

// The stream's state after every replicate, once the walk has ended.
RngState stream_walk_end(StreamWalk* walk, bool* usable);

// Stops the walk if it is still running, waits for its thread and frees it
// (null: nothing).
void stream_walk_stop(StreamWalk* walk);
