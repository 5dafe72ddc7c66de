// What the imputations on many threads draw is what one serial loop draws.
// Pieces: every unit of every imputation of a batch, whichever piece holds
// it, gets the uniform the serial stream gives it (and the stream ends
// where the serial loop leaves it); a piece starts at the first row with a
// unit at or after its first unit (rows without units passed over). Ranges: the cached draws give the interval
// range_tree_draw gives for every range and fraction: trees with zero masses and masses of 1e-40 beside masses of order
// 1, single-interval ranges, fractions at 0 just below 1, at 1 and missing, negative masses that make running sums
// fall, and repeated ranges sharing a handle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <array>
#include <vector>

#include "estimation/range_tree.h"
#include "estimation/replicate_batches.h"
#include "estimation/replicate_draws.h"
#include "tests/common/npmle/npmle_fixture.h"

namespace {

using npmle_test::Fit;
using npmle_test::grid_rows;
using npmle_test::MappedSample;

TEST(RangeDraws, SameIntervalAsTheTreeWalk) {
  uint64_t x = 12345;
  auto next = [&x] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(x >> 11) + 0.5) / 9007199254740992.0;
  };
  for (int32_t m : {1, 2, 3, 7, 64, 1000, 1537}) {
    std::vector<double> p(static_cast<size_t>(m)), tree(2 * static_cast<size_t>(m));
    for (int32_t j = 0; j < m; ++j) {
      const double u = next();
      p[static_cast<size_t>(j)] = u < 0.2 ? 0.0 : u < 0.3 ? 1e-40 * u : u;
      // A rare negative mass (rounding in a fit) makes running sums that fall.
      if (m >= 1000 && j % 97 == 5) p[static_cast<size_t>(j)] = -1e-3 * u;
    }
    range_tree_build(p.data(), m, tree.data());
    RangeDraws draws(tree.data(), m);
    std::vector<std::array<int32_t, 3>> ranges;  // lo, hi, handle
    for (int rep = 0; rep < 4000; ++rep) {
      int32_t lo = static_cast<int32_t>(next() * m), hi = static_cast<int32_t>(next() * m);
      if (lo > hi) std::swap(lo, hi);
      if (rep % 5 == 0) hi = lo;
      const int32_t handle = draws.add(lo, hi);
      EXPECT_EQ(draws.add(lo, hi), handle);
      const double fractions[] = {0.0, next(), next(), 1 - 1e-16, 0.5, 1.0, std::nan("")};
      for (double f : fractions) {
        const int32_t want = range_tree_draw(tree.data(), m, lo, hi, f);
        ASSERT_EQ(draw_in_range(tree.data(), m, lo, hi, f), want) << "m " << m << " range " << lo << ".." << hi;
        ASSERT_EQ(draws.draw(lo, hi, handle, f), want)
            << "m " << m << " range " << lo << ".." << hi << " fraction " << f;
      }
    }
  }
}

TEST(ReplicatePieces, EveryUnitGetsTheSerialStreamsUniform) {
  // (imputations in the batch, units each, threads cut for)
  const int64_t cases[][3] = {{1, 100000, 1}, {3, 40000, 1},   {5, 16384, 1},   {64, 70000, 1},
                              {2, 7, 1},      {256, 20000, 1}, {64, 70000, 32}, {64, 40000, 64}};
  for (const auto& c : cases) {
    const auto n = static_cast<int32_t>(c[0]);
    const int64_t units = c[1];
    const int32_t pieces = replicate_pieces(n, units, static_cast<int32_t>(c[2]));
    ASSERT_GE(pieces, 1);
    ASSERT_LE(static_cast<int64_t>(n) * pieces, n + kPiecesPerBatch);
    RngState serial, stream;
    rng_state_init(&serial, 31337);
    rng_state_init(&stream, 31337);
    std::vector<double> want(static_cast<size_t>(n * units));
    ASSERT_EQ(rng_uniforms(&serial, n * units, want.data()), 0);
    std::vector<RngState> states(static_cast<size_t>(n) * pieces);
    ASSERT_TRUE(keep_piece_states(&stream, n, pieces, units, true, states.data()));
    EXPECT_EQ(piece_begin(units, pieces, 0), 0);
    EXPECT_EQ(piece_begin(units, pieces, pieces), units);
    for (int32_t k = 0; k < n; ++k) {
      for (int32_t q = 0; q < pieces; ++q) {
        const int64_t from = piece_begin(units, pieces, q), to = piece_begin(units, pieces, q + 1);
        UnitUniforms u(states[static_cast<size_t>(k) * pieces + q], units, true, from);
        // Every third unit only: the units between are passed over.
        for (int64_t i = from + q % 3; i < to; i += 3) {
          ASSERT_EQ(u.at(i), want[static_cast<size_t>(k * units + i)]) << n << " " << units << " " << k << " " << i;
        }
      }
    }
    // The stream goes on from where the serial loop would.
    double a = 0, b = 0;
    rng_uniforms(&serial, 1, &a);
    rng_uniforms(&stream, 1, &b);
    EXPECT_EQ(a, b) << n << " " << units;
  }
}

// The pieces of a fitted sample draw, through the compact rows or through
// the row tables, what a serial loop over the rows draws: each unit of each
// row that draws, in unit order, the interval range_tree_draw gives for its
// uniform of the serial stream (rows of several units, right-censored rows
// passed over, pieces cutting rows, replicates drawn one to three at a
// time by one item).
TEST(ReplicatePieces, CompactRowsDrawWhatTheSerialLoopDraws) {
  Fit fit(grid_rows(300, 3.0, 2), [](NpmleSettings* s) { s->imputation_on = 0; });
  ASSERT_EQ(fit.estimate_rc, 0);
  NpmleWorkArea* w = fit.inst->work;
  ASSERT_EQ(fit.inst->load_observations(fit.inst), 0);  // the cells again
  MappedSample sample(w, &w->cells[0][0]);
  ASSERT_EQ(sample.map_rc, 0);
  ASSERT_EQ(sample.fit({}), 0);
  const int32_t m = sample.e.m;
  ASSERT_GT(m, 8);
  std::vector<double> tree(2 * static_cast<size_t>(m));
  range_tree_build(sample.e.prob, m, tree.data());
  VqRowStore* rs = w->rowstore;
  const int64_t rows = rs->row_count(sample.ctx.sample_rows), units = w->total_frequency;
  ASSERT_EQ(units, 1800);
  // Right-censored rows draw nothing; the others count into their code
  // (exact 0, left 2, interval 3).
  auto tag_of = [](const double* sample_row) {
    const auto code = static_cast<int32_t>(sample_row[SAMPLE_CODE]);
    return code == CENSOR_RIGHT ? -1 : -code;
  };
  // The serial loop: (tag, interval) of every unit that draws, in order,
  // replicate after replicate.
  constexpr int32_t kReplicates = 3;
  RngState serial;
  rng_state_init(&serial, 2718);
  std::vector<double> uniforms(static_cast<size_t>(kReplicates * units));
  ASSERT_EQ(rng_uniforms(&serial, kReplicates * units, uniforms.data()), 0);
  std::vector<std::array<int32_t, 2>> want[kReplicates];
  int skipped = 0;
  for (int32_t k = 0; k < kReplicates; ++k)
    for (int64_t i = 0; i < rows; ++i) {
      double* row[2] = {rs->row_at(sample.ctx.index_table, i), rs->row_at(sample.ctx.sample_rows, i)};
      RowView v;
      if (!read_row(row, &v) || tag_of(row[PASS_SAMPLES]) < 0) {
        ++skipped;
        continue;
      }
      const double* r = row[PASS_SAMPLES];
      for (auto u = static_cast<int64_t>(r[SAMPLE_UNIT_START]); u < r[SAMPLE_UNIT_END]; ++u)
        want[k].push_back({tag_of(r), range_tree_draw(tree.data(), m, v.lo, v.hi, uniforms[k * units + u])});
    }
  ASSERT_GT(skipped, 0);
  RangeDraws ranges(tree.data(), m);
  std::vector<DrawRow> draw_rows(static_cast<size_t>(rows));
  ASSERT_TRUE(fill_draw_rows(rs, sample.ctx, rows, &ranges, tag_of, draw_rows.data()));
  ranges.finish();
  for (const bool compact : {true, false})
    for (const int32_t pieces : {1, 4, 7})
      for (const int32_t group : {1, 2, 3}) {
        RngState stream;
        rng_state_init(&stream, 2718);
        std::vector<RngState> states(static_cast<size_t>(kReplicates * pieces));
        ASSERT_TRUE(keep_piece_states(&stream, kReplicates, pieces, units, true, states.data()));
        PieceRows P{rs, sample.ctx, rows, compact ? draw_rows.data() : nullptr, &ranges, tree.data(), m, units};
        std::vector<std::array<int32_t, 2>> got[kReplicates];
        double tags[kReplicates][4] = {};  // what replicate k's units of a tag count into
        for (int32_t q = 0; q < pieces; ++q)
          for (int32_t k = 0; k < kReplicates; k += group)
            draw_piece(
                P, states.data(), pieces, true, static_cast<int64_t>(k) * pieces + q, std::min(group, kReplicates - k),
                tag_of, [&](int32_t g, int32_t tag) { return &tags[k + g][tag]; },
                [&](double* into, int32_t, int32_t, int32_t j) {
                  const auto at = static_cast<int32_t>(into - &tags[0][0]);
                  got[at / 4].push_back({at % 4, j});
                });
        for (int32_t k = 0; k < kReplicates; ++k)
          EXPECT_EQ(got[k], want[k]) << (compact ? "compact rows, " : "row tables, ") << pieces << " pieces, group "
                                     << group << ", replicate " << k;
      }
}

TEST(ReplicatePieces, FirstRowWithAUnit) {
  auto* rs = reinterpret_cast<VqRowStore*>(npmle_test::load(u"vqrowstore"));
  ASSERT_NE(rs, nullptr);
  RowTableDesc desc{40, 40, 0, 0, nullptr};
  RowTable* t = rs->create_table(rs, &desc);
  // Units (start, end) of five sample rows; the second and fifth have none.
  const double units[][2] = {{0, 3}, {3, 3}, {3, 10}, {10, 12}, {12, 12}};
  for (const auto& u : units) {
    auto* row = static_cast<double*>(rs->current_row(t));
    row[0] = u[1] - u[0];
    row[1] = u[1];
    row[2] = u[0];
    rs->append(t, rs->position(t), rs->position(t));
  }
  rs->finish(t);
  const int64_t want[][2] = {{0, 0}, {2, 0}, {3, 2}, {9, 2}, {10, 3}, {11, 3}, {12, 5}};
  for (const auto& w : want) EXPECT_EQ(first_row_with_unit(rs, t, 5, w[0]), w[1]) << w[0];
  rs->release_table(&t);
  rs->base.release(&rs->base);
}

}  // namespace
