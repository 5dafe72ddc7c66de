// The likelihood passes of a bootstrap refit, run on the calling thread
// over plain arrays: a refit runs whole inside one item of the row store's
// threads, where a row task would only add its set-up, its locks and its
// kept accumulators to every pass. The refit runs them through the index
// lists of a BootPassPlan (below); the block-accumulator passes first
// declared here take the passes those lists cannot hold to the same bits.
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
#include <cstddef>
#include <cstdint>

struct NpmleWorkArea;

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

// The same passes through index lists built once per refit (its rows and m
// stay from pass to pass), with the same bits: every usable row's S is the
// sum of the tree nodes range_tree_sum takes, in its order (the nodes it
// steps over add exactly 0), and every output value is a sum over the rows
// that feed it, in row order within each block, the blocks' partial sums
// merged up the same fixed tree (a block that adds nothing to a value adds
// exactly 0 there). What the lists cannot hold to those bits, a tree node
// or an EM term that is not finite (0 times it is not 0), the pass hands to
// the block-accumulator pass above.
inline constexpr int kBootMaxNodes = 64;  // nodes of one range: 2 per level

// Storage that a plan grows from the instance pool and keeps from one refit
// to the next.
template <class T>
struct BootGrown {
  T* p = nullptr;
  size_t capacity = 0;
};

// The lists of a pass's outputs cut into runs, the rows of one output in
// one block, whose sums the blocks' merge then adds: output k's runs are
// first[k] .. first[k + 1] - 1, in block order. A pass sums the runs eight
// (EM) or four (ICM) at a time (order: the runs by falling length), so that
// several sums, not one, wait for the additions before them.
struct BootRuns {
  int64_t count = 0;
  BootGrown<int64_t> first;  // (outputs + 1)
  BootGrown<int64_t> begin;  // where each run's entries start in the list
  BootGrown<int32_t> length, block, order;
  BootGrown<int64_t> order_begin;  // begin and length in that order
  BootGrown<int32_t> order_length;
  BootGrown<int32_t> order_base;  // with 16-bit entries: each run's first row of its block
  BootGrown<double> sum;          // each run's sums (1 or 2 values a run)
  // The merge's additions, in order: the sums of run adds[2i + 1] into
  // those of run adds[2i].
  int64_t add_count = 0;
  BootGrown<int32_t> adds;
};

struct BootPassPlan {
  BootRows rows;
  int32_t m = 0;
  int32_t max_nodes = 0;       // most nodes of one usable row
  bool finite_weights = true;  // every row's w is finite
  // Usable rows with k nodes at by_nodes[group_start[k] .. group_start[k + 1]),
  // in row order, their nodes (k each, in range_tree_sum's order) from
  // group_nodes[group_node_start[k]].
  int64_t group_start[kBootMaxNodes + 2] = {};
  int64_t group_node_start[kBootMaxNodes + 2] = {};
  BootGrown<int32_t> by_nodes, group_nodes;
  // With 2m and the EM blocks' rows within 16 bits (`narrow`), the nodes are
  // in group_nodes16 instead, and the EM passes read node_offsets16
  // (node_rows less each run's base row, node_runs.order_base): half the
  // bytes.
  bool narrow = false;
  BootGrown<uint16_t> group_nodes16, node_offsets16;
  // EM: the rows that add to node k of the addition tree, in row order, at
  // node_rows[node_start[k] .. node_start[k + 1]) (k = 0 .. 2m - 1).
  BootGrown<int64_t> node_start;
  BootGrown<int32_t> node_rows;
  BootRuns node_runs;
  // ICM: the rows whose derivative in F_k they change (k = 0 .. m - 2), in
  // row order, at k_rows[k_start[k] .. k_start[k + 1]): r where hi_r = k
  // (+), ~r where lo_r = k + 1 (-).
  BootGrown<int64_t> k_start;
  BootGrown<int32_t> k_rows;
  BootRuns k_runs;
  // Per row: log S and w / S of the last pass; w / S and w / S^2 side by
  // side (2 per row) for ICM.
  BootGrown<double> L, c, cd;
};
// Lays out the plan of `rows` over m intervals, growing its storage as
// needed. Usable rows must lie in 0 .. m - 1. false after an allocation
// failure (the storage is then freed).
[[nodiscard]] bool bootstrap_plan_build(NpmleWorkArea* work, BootPassPlan* plan, const BootRows& rows, int32_t m);
void bootstrap_plan_free(NpmleWorkArea* work, BootPassPlan* plan);
// bootstrap_em_pass and bootstrap_icm_pass over the plan's rows: the same
// results, bits and use of acc.
double bootstrap_plan_em_pass(BootPassPlan* plan, const double* tree, double* acc);
double bootstrap_plan_icm_pass(BootPassPlan* plan, const double* tree, double* acc);
