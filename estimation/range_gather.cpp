// Accumulator-free row passes of the NPMLE: per-row values in parallel, then
// each output gathered from its rows through fixed index lists.
#include "estimation/range_gather.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "estimation/prefix_sums.h"
#include "estimation/range_tree.h"
#include "estimation/row_pass.h"
#include "hostif/ext/vqrowstore.h"

namespace {

// Output chunks hold at least this many gathered terms: fewer would cost more
// in claims than in additions.
constexpr int64_t kMinChunkTerms = 2048;
constexpr int64_t kTargetChunks = 128;
constexpr int64_t kSerialPassRows = kGatherParallelRows;
// Below the same count the building of a plan (two walks of the rows and
// their tree nodes) runs on the calling thread. From there on the passes run
// on the row store's workers, so the plan's job starts none that the fit
// would not start: the walks of 55,000 distinct ranges (400,000 node
// entries) took 6 ms on one thread, 1.5 ms on the workers.
constexpr int64_t kSerialRows = kGatherParallelRows;

// The nodes of the addition tree that range lo..hi decomposes into, as
// range_tree_add takes them, into out (at most 2 per level); their number.
// Branch-free: which ends are taken is data-dependent (see range_tree.h).
inline int range_nodes(int32_t m, int32_t lo, int32_t hi, int64_t* out) {
  int n = 0;
  for (int64_t l = lo + static_cast<int64_t>(m), r = hi + static_cast<int64_t>(m); l <= r; l >>= 1, r >>= 1) {
    const int64_t take_l = l & 1, take_r = (r & 1) ^ 1;
    out[n] = l;
    n += static_cast<int>(take_l);
    out[n] = r;
    n += static_cast<int>(take_r);
    l += take_l;
    r -= take_r;
  }
  return n;
}

size_t align8(size_t bytes) { return (bytes + 7) & ~static_cast<size_t>(7); }

// Cuts 0 .. count into chunks of about equal weight (start[k + 1] - start[k]
// terms for item k, plus one per item); returns the number of chunks.
template <class Weight>
int32_t make_cuts(int32_t count, int64_t total, Weight weight, int32_t* cut) {
  const int64_t target = std::max(kMinChunkTerms, (total + count) / kTargetChunks + 1);
  int32_t chunks = 0;
  cut[0] = 0;
  int64_t acc = 0;
  for (int32_t k = 0; k < count; ++k) {
    acc += weight(k) + 1;
    if (acc >= target && k + 1 < count) {
      cut[++chunks] = k + 1;
      acc = 0;
    }
  }
  cut[++chunks] = count;
  return chunks;
}

// Counting sort of the rows by key (lo or hi): start (m + 1) and rows (R).
void sort_by(const int32_t* key, int64_t rows, int32_t m, int64_t* start, int32_t* out) {
  std::fill(start, start + m + 1, int64_t{0});
  for (int64_t r = 0; r < rows; ++r) ++start[key[r] + 1];
  for (int32_t k = 0; k < m; ++k) start[k + 1] += start[k];
  for (int64_t r = 0; r < rows; ++r) out[start[key[r]]++] = static_cast<int32_t>(r);
  for (int32_t k = m; k > 0; --k) start[k] = start[k - 1];  // back to the starts
  start[0] = 0;
}

struct PassArgs {
  GatherPlan* plan;
  const GatherProb* prob;
  GatherKind kind;
  double* add_tree;
  double* out1;
  double* out2;
};

// S_r of the rows of a block into S, in row order; false when one has no mass.
bool block_masses(const GatherPlan* g, const GatherProb& pr, int64_t first, int64_t n, double* S) {
  const int32_t m = g->m;
  const int32_t* lo = g->lo + first;
  const int32_t* hi = g->hi + first;
  bool ok = true;
  for (int64_t i = 0; i < n; ++i) {
    if (pr.prefix_hi == nullptr || !prefix_range_sum(pr.prefix_hi, pr.prefix_lo, pr.prefix_bound, lo[i], hi[i], &S[i]))
      S[i] = range_tree_sum(pr.tree, m, lo[i], hi[i]);
    ok &= S[i] > 0;
  }
  return ok;
}

// c = w / S (and d = w / S^2 for ICM) of a block's rows, two at a time (SSE2,
// part of every x86-64 CPU: the divider takes a pair about as fast as one
// value; the quotients' bits are those of one division at a time), and the
// partial sum of w log S (L = log S; of w for Kuhn-Tucker) in row order, its
// addition chain running beside the divisions.
template <GatherKind kKind>
double block_values(const double* w, const double* S, const double* L, int64_t n, double* c, double* d) {
  double sum = 0;
  int64_t i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= n; i += 2) {
    const __m128d wv = _mm_loadu_pd(w + i), sv = _mm_loadu_pd(S + i);
    _mm_storeu_pd(c + i, _mm_div_pd(wv, sv));
    if constexpr (kKind == GatherKind::kIcm) _mm_storeu_pd(d + i, _mm_div_pd(wv, _mm_mul_pd(sv, sv)));
    if constexpr (kKind == GatherKind::kKuhnTucker) {
      sum += w[i];
      sum += w[i + 1];
    } else {
      sum += w[i] * L[i];
      sum += w[i + 1] * L[i + 1];
    }
  }
#endif
  for (; i < n; ++i) {
    c[i] = w[i] / S[i];
    if constexpr (kKind == GatherKind::kIcm) d[i] = w[i] / (S[i] * S[i]);
    if constexpr (kKind == GatherKind::kKuhnTucker) sum += w[i];
    else sum += w[i] * L[i];
  }
  return sum;
}

// One block of rows, a stage at a time over the block's arrays: S, then
// log S, then c (and d) and the partial log-likelihood, which adds w log S
// in row order, so its bits are those of one loop over the rows. The
// Kuhn-Tucker pass sums w (N, the frequency of the rows that count).
void row_block(void* arg, int64_t b) {
  const auto* a = static_cast<const PassArgs*>(arg);
  GatherPlan* g = a->plan;
  const int64_t first = b * kGatherBlockRows, n = std::min(g->rows, first + kGatherBlockRows) - first;
  alignas(64) double S[kGatherBlockRows];
  alignas(64) double L[kGatherBlockRows];
  if (!block_masses(g, *a->prob, first, n, S)) {
    g->block_sum[b] = 0;
    g->block_bad[b] = 1;
    return;
  }
  const double* w = g->w + first;
  double* c = g->c + first;
  double* d = g->d + first;
  double sum = 0;
  switch (a->kind) {
    case GatherKind::kEm:
      for (int64_t i = 0; i < n; ++i) L[i] = std::log(S[i]);
      sum = block_values<GatherKind::kEm>(w, S, L, n, c, d);
      break;
    case GatherKind::kIcm:
      for (int64_t i = 0; i < n; ++i) L[i] = std::log(S[i]);
      sum = block_values<GatherKind::kIcm>(w, S, L, n, c, d);
      break;
    case GatherKind::kKuhnTucker:
      sum = block_values<GatherKind::kKuhnTucker>(w, S, nullptr, n, c, d);
      break;
  }
  g->block_sum[b] = sum;
  g->block_bad[b] = 0;
}

// Node sums of c for the nodes of chunk q of the addition tree.
void node_chunk(void* arg, int64_t q) {
  const auto* a = static_cast<const PassArgs*>(arg);
  const GatherPlan* g = a->plan;
  const double* c = g->c;
  for (int32_t k = g->node_cut[q]; k < g->node_cut[q + 1]; ++k) {
    double s = 0;
    for (int64_t e = g->node_start[k]; e < g->node_start[k + 1]; ++e) s += c[g->node_rows[e]];
    a->add_tree[k] = s;
  }
}

// g_k and h_k for the k of chunk q.
void icm_chunk(void* arg, int64_t q) {
  const auto* a = static_cast<const PassArgs*>(arg);
  const GatherPlan* g = a->plan;
  for (int32_t k = g->icm_cut[q]; k < g->icm_cut[q + 1]; ++k) {
    double gp = 0, hp = 0, gm = 0, hm = 0;
    for (int64_t e = g->hi_start[k]; e < g->hi_start[k + 1]; ++e) {
      const int32_t r = g->hi_rows[e];
      gp += g->c[r];
      hp += g->d[r];
    }
    for (int64_t e = g->lo_start[k + 1]; e < g->lo_start[k + 2]; ++e) {
      const int32_t r = g->lo_rows[e];
      gm += g->c[r];
      hm += g->d[r];
    }
    a->out1[k] = gp - gm;
    a->out2[k] = -(hp + hm);
  }
}

// Items of a pass: the row blocks, then the output chunks (a second stage).
void pass_item(void* arg, int64_t i) {
  const auto* a = static_cast<const PassArgs*>(arg);
  const int64_t blocks = a->plan->row_blocks;
  if (i < blocks) row_block(arg, i);
  else if (a->kind == GatherKind::kIcm) icm_chunk(arg, i - blocks);
  else node_chunk(arg, i - blocks);
}

void run(VqRowStore* store, int64_t count, int64_t barrier, void (*item)(void*, int64_t), void* arg) {
  run_items(store, count, barrier, item, arg);
}

}  // namespace

size_t gather_plan_bytes(int32_t m, int64_t rows, int64_t entries) {
  const size_t R = static_cast<size_t>(rows), M = static_cast<size_t>(m), E = static_cast<size_t>(entries);
  const size_t blocks = static_cast<size_t>((rows + kGatherBlockRows - 1) / kGatherBlockRows);
  return align8(2 * R * sizeof(double)) + align8(E * sizeof(int32_t)) +
         2 * (align8((M + 2) * sizeof(int64_t)) + align8(R * sizeof(int32_t))) + align8((2 * M + 2) * sizeof(int32_t)) +
         align8((M + 2) * sizeof(int32_t)) + align8(blocks * sizeof(double)) + align8(blocks);
}

namespace {

// Rows per block when the node lists are counted and filled in parallel; at
// most kMaxCountBlocks blocks (each holds 2m counts).
constexpr int64_t kCountBlockRows = 2048;
constexpr int64_t kMaxCountBlocks = 64;

int64_t count_blocks(int64_t rows) {
  return std::clamp<int64_t>((rows + kCountBlockRows - 1) / kCountBlockRows, 1, kMaxCountBlocks);
}

struct BlockArgs {
  const int32_t* lo;
  const int32_t* hi;
  int64_t rows;
  int32_t m;
  int64_t blocks;
  int32_t* counts;  // blocks x 2m: counts, then each block's next slot per node
  int32_t* node_rows;
};

void block_range(const BlockArgs* a, int64_t b, int64_t* first, int64_t* end) {
  *first = a->rows * b / a->blocks;
  *end = a->rows * (b + 1) / a->blocks;
}

void count_block(void* arg, int64_t b) {
  const auto* a = static_cast<const BlockArgs*>(arg);
  int32_t* cnt = a->counts + b * 2 * static_cast<int64_t>(a->m);
  std::fill(cnt, cnt + 2 * static_cast<int64_t>(a->m), 0);
  int64_t first, end, path[2 * 64];
  block_range(a, b, &first, &end);
  for (int64_t r = first; r < end; ++r) {
    const int n = range_nodes(a->m, a->lo[r], a->hi[r], path);
    for (int k = 0; k < n; ++k) ++cnt[path[k]];
  }
}

// Block b's rows go after those of blocks 0 .. b-1 in every node's list: the
// lists are in row order, exactly as one pass over all rows lays them out.
void fill_block(void* arg, int64_t b) {
  const auto* a = static_cast<const BlockArgs*>(arg);
  int32_t* next = a->counts + b * 2 * static_cast<int64_t>(a->m);
  int64_t first, end, path[2 * 64];
  block_range(a, b, &first, &end);
  for (int64_t r = first; r < end; ++r) {
    const int n = range_nodes(a->m, a->lo[r], a->hi[r], path);
    for (int k = 0; k < n; ++k) a->node_rows[next[path[k]]++] = static_cast<int32_t>(r);
  }
}

struct GatherParallel {
  VqRowStore* store;
  int32_t* counts;  // blocks x 2m
  int64_t blocks;
};

// Each block's counts become its first slot in every node's list; node_start
// gets the lists' starts.
void fill_nodes_blocks(const GatherParallel* par, GatherPlan* g) {
  const int64_t M2 = 2 * static_cast<int64_t>(g->m);
  int64_t at = 0;
  for (int64_t k = 0; k < M2; ++k) {
    g->node_start[k] = at;
    for (int64_t b = 0; b < par->blocks; ++b) {
      int32_t* c = par->counts + b * M2 + k;
      const int32_t n = *c;
      *c = static_cast<int32_t>(at);
      at += n;
    }
  }
  g->node_start[M2] = at;
  BlockArgs a{g->lo, g->hi, g->rows, g->m, par->blocks, par->counts, g->node_rows};
  run(g->rows < kSerialRows ? nullptr : par->store, par->blocks, par->blocks, fill_block, &a);
}

}  // namespace

size_t gather_scratch_count(int32_t m, int64_t rows) {
  return static_cast<size_t>(count_blocks(rows)) * 2 * static_cast<size_t>(std::max(m, 1));
}

int64_t gather_entries_parallel(VqRowStore* store, const int32_t* lo, const int32_t* hi, int64_t rows, int32_t m,
                                int64_t* node_start, int32_t* scratch) {
  const int64_t blocks = count_blocks(rows), M2 = 2 * static_cast<int64_t>(m);
  BlockArgs a{lo, hi, rows, m, blocks, scratch, nullptr};
  run(rows < kSerialRows ? nullptr : store, blocks, blocks, count_block, &a);
  // node_start[k + 1]: the length of node k's list (summed over blocks in
  // block order; integers, so any order gives the same).
  node_start[0] = 0;
  int64_t e = 0;
  for (int64_t k = 0; k < M2; ++k) {
    int64_t n = 0;
    for (int64_t b = 0; b < blocks; ++b) n += scratch[b * M2 + k];
    node_start[k + 1] = n;
    e += n;
  }
  return e;
}

void gather_plan_build_parallel(VqRowStore* store, GatherPlan* g, void* block, const int32_t* lo, const int32_t* hi,
                                const double* w, int64_t rows, int32_t m, int64_t entries, int64_t* node_start,
                                int32_t* scratch) {
  GatherParallel par{store, scratch, count_blocks(rows)};
  gather_plan_layout(g, block, lo, hi, w, rows, m, entries, node_start);
  fill_nodes_blocks(&par, g);
  gather_plan_index(g);
}

void gather_plan_layout(GatherPlan* g, void* block, const int32_t* lo, const int32_t* hi, const double* w, int64_t rows,
                        int32_t m, int64_t entries, int64_t* node_start) {
  const size_t R = static_cast<size_t>(rows), M = static_cast<size_t>(m), E = static_cast<size_t>(entries);
  auto* at = static_cast<unsigned char*>(block);
  auto take = [&](size_t bytes) {
    void* p = at;
    at += align8(bytes);
    return p;
  };
  *g = GatherPlan{};
  g->m = m;
  g->rows = rows;
  g->entries = entries;
  g->lo = lo;
  g->hi = hi;
  g->w = w;
  g->row_blocks = (rows + kGatherBlockRows - 1) / kGatherBlockRows;
  g->c = static_cast<double*>(take(2 * R * sizeof(double)));
  g->d = g->c + R;
  g->node_start = node_start;
  g->node_rows = static_cast<int32_t*>(take(E * sizeof(int32_t)));
  g->hi_start = static_cast<int64_t*>(take((M + 2) * sizeof(int64_t)));
  g->hi_rows = static_cast<int32_t*>(take(R * sizeof(int32_t)));
  g->lo_start = static_cast<int64_t*>(take((M + 2) * sizeof(int64_t)));
  g->lo_rows = static_cast<int32_t*>(take(R * sizeof(int32_t)));
  g->node_cut = static_cast<int32_t*>(take((2 * M + 2) * sizeof(int32_t)));
  g->icm_cut = static_cast<int32_t*>(take((M + 2) * sizeof(int32_t)));
  g->block_sum = static_cast<double*>(take(static_cast<size_t>(g->row_blocks) * sizeof(double)));
  g->block_bad = static_cast<uint8_t*>(take(static_cast<size_t>(g->row_blocks)));
}

void gather_plan_index(GatherPlan* g) {
  const int32_t m = g->m;
  const int64_t rows = g->rows, entries = g->entries;
  const int64_t* ns = g->node_start;
  sort_by(g->hi, rows, m, g->hi_start, g->hi_rows);
  sort_by(g->lo, rows, m, g->lo_start, g->lo_rows);
  g->hi_start[m + 1] = g->lo_start[m + 1] = rows;  // so that k + 2 stays inside for k = m - 1
  // Chunks of the tree's nodes 1 .. 2m-1 (node 0 is unused and stays 0).
  const int32_t nodes = 2 * m;
  g->node_chunks = make_cuts(
      nodes, entries, [&](int32_t k) { return ns[k + 1] - ns[k]; }, g->node_cut);
  if (m >= 2) {
    g->icm_chunks = make_cuts(
        m - 1, 2 * rows,
        [&](int32_t k) { return (g->hi_start[k + 1] - g->hi_start[k]) + (g->lo_start[k + 2] - g->lo_start[k + 1]); },
        g->icm_cut);
  }
}

bool gather_pass(VqRowStore* store, GatherPlan* g, const GatherProb& prob, GatherKind kind, double* add_tree,
                 double* out1, double* out2, double* total) {
  PassArgs a{g, &prob, kind, add_tree, out1, out2};
  // The output chunks read every row's c, so they wait for all row blocks.
  // When a row has no mass they still run (on values of no use) and the
  // pass reports failure.
  const int64_t chunks = kind == GatherKind::kIcm ? (g->m >= 2 ? g->icm_chunks : 0) : g->node_chunks;
  run(g->rows < kSerialPassRows ? nullptr : store, g->row_blocks + chunks, g->row_blocks, pass_item, &a);
  for (int64_t b = 0; b < g->row_blocks; ++b)
    if (g->block_bad[b]) return false;
  *total = sum_block_partials(g->block_sum, g->row_blocks);
  return true;
}

double sum_block_partials(const double* partials, int64_t count) {
  double sum = 0, lost = 0;  // lost: what the rounding of sum has dropped so far
  for (int64_t b = 0; b < count; ++b) {
    const double x = partials[b], t = sum + x;
    lost += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  return sum + lost;
}
