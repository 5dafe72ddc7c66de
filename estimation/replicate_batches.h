// Replicates that draw from one random stream, run in batches of items on
// the row store's threads with results that do not depend on the threads.
//
// A replicate's draws come from the stream one after another, so the
// stream's state at the start of every piece of a batch is kept before the
// batch runs (keep_piece_states). Moving the stream on is serial and costs
// about as much as the draws of several replicates, so it runs one batch
// ahead: the states of the first two batches are kept before their jobs,
// and those of each later batch by an extra item of the job before it,
// while the other items draw. The stream moves on by the same draws in the
// same order as a serial loop and ends where that loop leaves it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "estimation/replicate_draws.h"
#include "estimation/row_pass.h"

// States a call of run_replicate_batches needs: two batches' worth (a batch
// of n has at most n + kPiecesPerBatch pieces).
inline int64_t replicate_batch_states(int32_t count) {
  return 2 * (std::min(kReplicateBatch, std::max(count, 1)) + static_cast<int64_t>(kPiecesPerBatch));
}

// What a piece of a replicate draws from: the sample's rows (units
// SAMPLE_UNIT_START .. SAMPLE_UNIT_END - 1 of each) and, when many
// replicates share them, their compact form `draw_rows` with the ranges'
// records in `ranges` (or null: the row tables are read and the tree is
// walked), and the tree of p.
struct PieceRows {
  VqRowStore* rs;
  SampleContext rows;  // the sample's index and sample-row tables
  int64_t row_count;
  const DrawRow* draw_rows;  // per row, or null
  const RangeDraws* ranges;
  const double* tree;  // range-sum tree of p
  int32_t m;
  int64_t units;  // frequency units of a replicate
};

// The draws of piece `item` of a batch of `pieces` pieces a replicate and of
// the same piece of the group - 1 replicates after it (items item + pieces,
// ...), each from the stream's state states[item + g * pieces] (none
// usable: every uniform is 0): each row's tag (tag_of(sample_row), as in
// its DrawRow; negative: the row draws nothing) gives what its units count
// into for the g-th replicate, into_of(g, tag) (or null: nothing), and
// count(into, lo, hi, j) takes the interval j drawn in the row's range
// lo..hi for each of its units in the piece (-1 when rounding left no
// running sum above the target), in unit order for each replicate.
template <class TagOf, class IntoOf, class Count>
void draw_piece(const PieceRows& P, const RngState* states, int32_t pieces, bool usable, int64_t item, int32_t group,
                TagOf tag_of, IntoOf into_of, Count count) {
  const auto q = static_cast<int32_t>(item % pieces);
  const int64_t from = piece_begin(P.units, pieces, q), to = piece_begin(P.units, pieces, q + 1);
  group = std::clamp(group, 1, kMaxReplicateGroup);
  alignas(UnitUniforms) unsigned char space[kMaxReplicateGroup][sizeof(UnitUniforms)];
  UnitUniforms* U[kMaxReplicateGroup];
  for (int32_t g = 0; g < group; ++g)
    U[g] = new (space[g]) UnitUniforms(states[item + static_cast<int64_t>(g) * pieces], P.units, usable, from);
  double* into[kMaxReplicateGroup];
  int64_t i = first_row_with_unit(P.rs, P.rows.sample_rows, P.row_count, from);
  if (P.draw_rows != nullptr) {
    // Units follow row after row, so the compact rows need only their counts.
    int64_t start = i < P.row_count ? static_cast<int64_t>(P.rs->row_at(P.rows.sample_rows, i)[SAMPLE_UNIT_START]) : 0;
    for (; i < P.row_count && start < to; ++i) {
      const DrawRow& r = P.draw_rows[i];
      const int64_t end = start + r.units;
      if (i + kPrefetchRows < P.row_count) P.ranges->prefetch(P.draw_rows[i + kPrefetchRows].handle);
      if (r.tag >= 0) {
        for (int32_t g = 0; g < group; ++g) into[g] = into_of(g, r.tag);
        for (int64_t u = std::max(start, from), e = std::min(end, to); u < e; ++u)
          for (int32_t g = 0; g < group; ++g)
            if (into[g] != nullptr) count(into[g], r.lo, r.hi, P.ranges->draw(r.lo, r.hi, r.handle, U[g]->at(u)));
      }
      start = end;
    }
    return;
  }
  for (; i < P.row_count; ++i) {
    double* row[2] = {P.rs->row_at(P.rows.index_table, i), P.rs->row_at(P.rows.sample_rows, i)};
    const double* sample_row = row[PASS_SAMPLES];
    const auto start = static_cast<int64_t>(sample_row[SAMPLE_UNIT_START]);
    const auto end = static_cast<int64_t>(sample_row[SAMPLE_UNIT_END]);
    if (start >= to) break;
    RowView v;
    if (!read_row(row, &v)) continue;
    const int32_t tag = tag_of(sample_row);
    if (tag < 0) continue;
    for (int32_t g = 0; g < group; ++g) into[g] = into_of(g, tag);
    for (int64_t u = std::max(start, from), e = std::min(end, to); u < e; ++u)
      for (int32_t g = 0; g < group; ++g)
        if (into[g] != nullptr) count(into[g], v.lo, v.hi, draw_in_range(P.tree, P.m, v.lo, v.hi, U[g]->at(u)));
  }
}

namespace replicate_batches_detail {

struct Ahead {
  RngState* stream = nullptr;  // null: no batch follows
  int32_t n = 0, pieces = 0;
  int64_t units = 0;
  bool draw = false;
  RngState* states = nullptr;
  bool usable = true;
};

template <class Piece>
struct Job {
  Piece* piece;
  const RngState* states;  // this batch's piece states
  int32_t n, pieces;
  int32_t group;  // replicates an item draws together
  bool usable;
  Ahead ahead;
};

// Item 0 keeps the next batch's states when one follows; the others are the
// pieces of this batch, in order, each for a group of replicates.
template <class Piece>
void item(void* arg, int64_t i) {
  auto* job = static_cast<Job<Piece>*>(arg);
  if (job->ahead.stream != nullptr) {
    if (i == 0) {
      Ahead& a = job->ahead;
      a.usable = keep_piece_states(a.stream, a.n, a.pieces, a.units, a.draw, a.states);
      return;
    }
    --i;
  }
  const int64_t first = (i / job->pieces) * job->group;  // the group's first replicate
  const auto group = static_cast<int32_t>(std::min<int64_t>(job->group, job->n - first));
  (*job->piece)(job->states, job->pieces, job->usable, first * job->pieces + i % job->pieces, group);
}

// Items of a batch of n replicates, `pieces` each, drawn `group` together.
inline int64_t group_items(int32_t n, int32_t pieces, int32_t group) {
  return (static_cast<int64_t>(n) + group - 1) / group * pieces;
}

}  // namespace replicate_batches_detail

// Runs `count` replicates of `units` units each in batches of
// kReplicateBatch: piece(states, pieces, usable, item, group) draws piece
// item % pieces of replicate item / pieces of the batch and of the group - 1
// replicates after it, from states[item + g * pieces] (usable: the stream
// could be read; otherwise every uniform is 0), and
// fold(n, pieces) folds a batch of n replicates in, in order, once its
// pieces have all returned. The stream moves on by `units` draws per
// replicate (none when !draw). `states` holds replicate_batch_states(count)
// states. Returns whether the stream was usable throughout.
template <class Piece, class Fold>
bool run_replicate_batches(VqRowStore* rs, RngState* stream, int32_t count, int64_t units, bool draw, RngState* states,
                           Piece piece, Fold fold) {
  namespace d = replicate_batches_detail;
  const int64_t half = replicate_batch_states(count) / 2;
  auto batch_size = [&](int32_t done) { return std::min(kReplicateBatch, count - done); };
  bool usable = true;
  if (count <= 0) return usable;
  int32_t threads = 1, started = 1;
  // A store older than thread_counts cuts the pieces for one thread.
  if (rs != nullptr && rs->size >= offsetof(VqRowStore, thread_counts) + sizeof(rs->thread_counts) &&
      rs->thread_counts != nullptr && rs->thread_counts(rs, &threads, &started) != ROWSTORE_OK)
    threads = 1;
  int32_t n = batch_size(0);
  if (!keep_piece_states(stream, n, replicate_pieces(n, units, threads), units, draw, states)) usable = false;
  for (int32_t done = 0, b = 0; done < count; done += n, ++b) {
    n = batch_size(done);
    const int32_t pieces = replicate_pieces(n, units, threads);
    RngState* next_states = states + ((b + 1) % 2) * half;
    const int32_t next = done + n < count ? batch_size(done + n) : 0;
    const int32_t group = replicate_group(n, units);
    d::Job<Piece> job{&piece, states + (b % 2) * half, n, pieces, group, usable, {}};
    // The first batch runs without the extra item: the row store sizes a
    // job of an item function it has not timed by its item count alone, and
    // on 32 threads a batch's 64 items call them all where 65 call five.
    if (b > 0 && next > 0)
      job.ahead = {stream, next, replicate_pieces(next, units, threads), units, draw, next_states, true};
    const int64_t items = d::group_items(n, pieces, group) + (job.ahead.stream != nullptr ? 1 : 0);
    run_items(rs, items, items, d::item<Piece>, &job);
    fold(n, pieces);
    if (b == 0 && next > 0)
      job.ahead.usable =
          keep_piece_states(stream, next, replicate_pieces(next, units, threads), units, draw, next_states);
    if (!job.ahead.usable) usable = false;
  }
  return usable;
}
