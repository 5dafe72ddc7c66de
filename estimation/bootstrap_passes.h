// The likelihood passes of a bootstrap refit, run on the calling thread
// over plain arrays: a refit runs whole inside one item of the row store's
// threads, where a row task would only add its set-up, its locks and its
// kept accumulators to every pass.
//
// The results are those of the row-task passes (map_em_step and
// map_icm_derivatives of tests/common/npmle/ through run_row_pass) bit for
// bit, which the tests check: the rows are cut
// into the same blocks (the row store's automatic rule, see
// bootstrap_block_rows), every block sums into its own accumulator starting
// from zero, with the same range-tree walks in row order, and the blocks are
// merged in the same fixed binary tree (0+1, 2+3, then (0+1)+(2+3), ...).
// The tree is evaluated depth first, so only one accumulator per level is
// live at a time.
#pragma once
#include <cstdint>

// The rows of a refit as the passes read them (read_row): range lo..hi and
// frequency w; a row with w below 1 or hi < lo is skipped.
struct BootRows {
  int64_t n = 0;
  const int32_t* lo = nullptr;
  const int32_t* hi = nullptr;
  const double* w = nullptr;
};

// Blocks of a pass are at most 2^kBootPassLevels; the passes need
// (kBootPassLevels + 1) accumulators of the pass's vector length.
inline constexpr int kBootPassLevels = 8;
inline constexpr int kBootPassSlots = kBootPassLevels + 1;

// Rows per block of a pass over `rows` rows whose accumulator holds
// `vector_doubles` doubles after the task header: the row store's automatic
// partition (set_block_rows 0), which reads only these two numbers.
int64_t bootstrap_block_rows(int64_t rows, int64_t vector_doubles);

// EM pass on the sum tree of p (2m doubles): returns l(p), missing when a
// drawn row has S <= 0; otherwise acc[0 .. 2m) holds the merged addition
// tree of w_i / S_i (to be pushed down). acc: kBootPassSlots * 2m doubles.
double bootstrap_em_pass(const BootRows& rows, const double* tree, int32_t m, double* acc);

// ICM pass: returns l(p), missing as above; otherwise acc[0 .. m-1) holds the
// first and acc[m-1 .. 2m-2) the second derivatives of l in F_0 .. F_{m-2}.
// acc: kBootPassSlots * 2(m - 1) doubles.
double bootstrap_icm_pass(const BootRows& rows, const double* tree, int32_t m, double* acc);
