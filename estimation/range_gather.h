// Row passes of the NPMLE without per-block accumulators.
//
// The distinct ranges of a sample are kept as plain arrays (lo, hi, w). A
// pass first computes, for every row r, c_r = w_r / S_r (and d_r = w_r / S_r^2
// for ICM) into one array, in parallel over fixed row blocks that also keep
// partial log-likelihoods; those partials are added in block order, with
// compensation (sum_block_partials).
// It then gathers, again in parallel, each output value from the rows that
// feed it through index lists built once per sample:
//   EM and Kuhn-Tucker: node k of the addition tree gets the sum of c_r over
//     the rows whose range decomposes into k (the nodes range_tree_add would
//     touch), in row order; the caller pushes the tree down to the leaves.
//   ICM: g_k = sum_{hi_r = k} c_r - sum_{lo_r = k+1} c_r and
//     h_k = -(sum_{hi_r = k} d_r + sum_{lo_r = k+1} d_r), k = 0 .. m-2.
// Every output is a sum in a fixed order of terms that do not depend on the
// threads, so the bits are the same with one thread or many; nothing is
// merged between cores. Only non-negative terms are added in the tree, as in
// range_tree_add, so small totals keep their relative precision.
#pragma once
#include <cstddef>
#include <cstdint>

struct VqRowStore;

struct GatherPlan {
  int32_t m = 0;                // intervals
  int64_t rows = 0;             // distinct ranges R
  int64_t entries = 0;          // total length of the node lists
  const int32_t* lo = nullptr;  // first interval of each row (R)
  const int32_t* hi = nullptr;  // last interval of each row (R)
  const double* w = nullptr;    // frequency of each row (R)
  // Laid out in the plan's block by gather_plan_layout:
  double* c = nullptr;            // w / S per row (R)
  double* d = nullptr;            // w / S^2 per row (R)
  int64_t* node_start = nullptr;  // (caller's) rows of node k at node_rows[node_start[k] .. node_start[k+1]) (2m + 1)
  int32_t* node_rows = nullptr;   // (entries)
  int64_t* hi_start = nullptr;    // rows with hi = k at hi_rows[hi_start[k] ..] (m + 1)
  int32_t* hi_rows = nullptr;     // (R)
  int64_t* lo_start = nullptr;    // rows with lo = k at lo_rows[lo_start[k] ..] (m + 1)
  int32_t* lo_rows = nullptr;     // (R)
  int32_t* node_cut = nullptr;    // node chunk bounds (node_chunks + 1, at most 2m + 1)
  int32_t node_chunks = 0;
  int32_t* icm_cut = nullptr;  // k chunk bounds of ICM (icm_chunks + 1, at most m + 1)
  int32_t icm_chunks = 0;
  int64_t row_blocks = 0;        // fixed blocks of kGatherBlockRows rows
  double* block_sum = nullptr;   // per block: sum of w log S (or of w)
  uint8_t* block_bad = nullptr;  // per block: 1 when a row has S <= 0
};

// Rows per block of the first step: fixed, so the partial sums (and their
// total) are the same whatever the thread count.
inline constexpr int64_t kGatherBlockRows = 256;

// Below this many rows a pass (about 8 ns a row, under 0.3 ms) runs on the
// calling thread: even with its workers held awake the row store gives a
// job a second thread only for 0.3 ms of work, and before it has timed the
// pass it would call a thread for every few blocks, which costs more than
// such a pass. The sample's other per-row loops of the fit follow it, so
// that none starts workers the passes would not.
inline constexpr int64_t kGatherParallelRows = 32768;

// Bytes of the plan's block for m intervals, R rows and E entries.
size_t gather_plan_bytes(int32_t m, int64_t rows, int64_t entries);
// The plan, its node lists counted and then filled per block of rows on the
// row store's threads: each block's rows after those of the blocks before
// it, so every list is in row order, as one pass over the rows would lay it
// out. gather_entries_parallel counts the list of every node of the addition
// tree into node_start[k + 1] (2m + 1 values, node_start[0] = 0) and returns
// the total length E (rows with 0 <= lo_r <= hi_r < m); gather_plan_build_parallel
// lays the plan out in `block` (gather_plan_bytes, 8-byte aligned) and builds
// its index lists, turning the counts into the lists' starts. `scratch` holds
// gather_scratch_count(m, rows) counts from the first call to the second.
// The rows and node_start must stay alive while the plan is used.
size_t gather_scratch_count(int32_t m, int64_t rows);
int64_t gather_entries_parallel(VqRowStore* store, const int32_t* lo, const int32_t* hi, int64_t rows, int32_t m,
                                int64_t* node_start, int32_t* scratch);
void gather_plan_build_parallel(VqRowStore* store, GatherPlan* plan, void* block, const int32_t* lo, const int32_t* hi,
                                const double* w, int64_t rows, int32_t m, int64_t entries, int64_t* node_start,
                                int32_t* scratch);
// The two steps of a build around the node lists (a builder of the lists
// elsewhere calls them too): the plan's layout in `block`, and, once the node
// lists and their starts are filled, the lo and hi lists and the chunks.
void gather_plan_layout(GatherPlan* plan, void* block, const int32_t* lo, const int32_t* hi, const double* w,
                        int64_t rows, int32_t m, int64_t entries, int64_t* node_start);
void gather_plan_index(GatherPlan* plan);

// The current p as the passes read it: S_r from the prefix pairs where they
// are accurate (prefix_sums.h), else from the sum tree.
struct GatherProb {
  const double* tree;       // sum tree of p (2m)
  const double* prefix_hi;  // prefix pairs of p (m + 1 each), or null
  const double* prefix_lo;
  double prefix_bound;
};

enum class GatherKind { kEm, kKuhnTucker, kIcm };

// Sum of the blocks' partial sums in block order, compensated (Neumaier):
// the error of the total stays near one rounding of it, while plain double
// addition of tens of thousands of partials of a log-likelihood of order
// 1e7 errs by several 1e-8, more than the estimator's undo rule tolerates.
double sum_block_partials(const double* partials, int64_t count);

// One pass. EM and Kuhn-Tucker: `add_tree` (2m doubles) receives the node sums
// of c (push it down for per-leaf totals), `*total` the sum of w log S (EM) or
// of w (Kuhn-Tucker). ICM: g into out1 and h into out2 (m - 1 each), `*total`
// the sum of w log S. Returns false when a row has S <= 0 (outputs unset).
// `store` runs the items (null: all on the caller).
bool gather_pass(VqRowStore* store, GatherPlan* plan, const GatherProb& prob, GatherKind kind, double* add_tree,
                 double* out1, double* out2, double* total);
