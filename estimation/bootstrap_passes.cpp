// Plain-array passes of the bootstrap refit (see bootstrap_passes.h): the
// row-task passes' arithmetic in the row-task passes' order.
#include "estimation/bootstrap_passes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "estimation/npmle_internal.h"
#include "estimation/range_tree.h"
#include "hostif/missing_value.h"

namespace {

// The row store's automatic partition: blocks of at least kMinBlockRows
// rows and at least one row for every kRowsPerDouble doubles of the
// accumulator, at most kMaxBlocks blocks and kMaxAccumulatorBytes of
// accumulators in all. A test holds these passes to the row store's.
constexpr int64_t kMinBlockRows = 512;
constexpr int64_t kRowsPerDouble = 4;
constexpr int64_t kMaxBlocks = int64_t{1} << kBootPassLevels;
constexpr int64_t kMaxAccumulatorBytes = int64_t{64} << 20;

// One pass: the blocks' accumulators, each `vd` doubles with its
// log-likelihood, merged up the fixed tree. Every usable row has its mass S
// from the sum tree of p (a row with S <= 0 makes the pass missing), adds
// w log S to the log-likelihood and what `map` adds to the vector.
template <class Map>
class Pass {
 public:
  Pass(const BootRows& rows, const double* tree, int32_t m, int64_t vd, double* acc, Map map)
      : rows_(rows), tree_(tree), m_(m), vd_(vd), acc_(acc), map_(map) {
    per_ = bootstrap_block_rows(rows.n, vd);
    blocks_ = rows.n <= per_ ? 1 : (rows.n + per_ - 1) / per_;
    while ((int64_t{1} << levels_) < blocks_) ++levels_;
  }
  // l(p), or missing; the merged vector in acc[0 .. vd).
  double run() {
    if (!node(0, levels_, 0)) return npmle_missing();
    return ll_[0];
  }

 private:
  // Fills slot s with the merged blocks b .. b + 2^level - 1 (those that
  // exist). false when a row met S <= 0: the whole pass is missing.
  bool node(int64_t b, int level, int s) {
    double* v = acc_ + s * vd_;
    if (level == 0) {
      std::memset(v, 0, sizeof(double) * static_cast<size_t>(vd_));
      ll_[s] = 0;
      const int64_t end = std::min(rows_.n, (b + 1) * per_);
      for (int64_t c = b * per_; c < end; c += kChunk) {
        const int64_t n = std::min(kChunk, end - c);
        // The rows' masses and their logs first: they read only the tree of
        // p, so the rows' walks and logs overlap; the additions then follow
        // in row order.
        double S[kChunk], L[kChunk];
        for (int64_t k = 0; k < n; ++k) {
          const int64_t i = c + k;
          if (!usable(i)) continue;
          S[k] = range_tree_sum(tree_, m_, rows_.lo[i], rows_.hi[i]);
          if (!(S[k] > 0)) return false;
        }
        for (int64_t k = 0; k < n; ++k) L[k] = usable(c + k) ? std::log(S[k]) : 0.0;
        for (int64_t k = 0; k < n; ++k) {
          const int64_t i = c + k;
          if (!usable(i) || is_host_missing(ll_[s])) continue;
          const double w = rows_.w[i];
          map_(v, rows_.lo[i], rows_.hi[i], w, S[k]);
          ll_[s] += w * L[k];
        }
      }
      return true;
    }
    if (!node(b, level - 1, s)) return false;
    const int64_t half = int64_t{1} << (level - 1);
    if (b + half >= blocks_) return true;  // no right partner at this level
    if (!node(b + half, level - 1, s + 1)) return false;
    // The merge: a missing operand makes the result missing.
    if (is_host_missing(ll_[s])) return true;
    if (is_host_missing(ll_[s + 1])) {
      ll_[s] = npmle_missing();
      v[0] = npmle_missing();
      return true;
    }
    const double* o = acc_ + (s + 1) * vd_;
    for (int64_t k = 0; k < vd_; ++k) v[k] += o[k];
    ll_[s] += ll_[s + 1];
    return true;
  }

  static constexpr int64_t kChunk = 64;
  bool usable(int64_t i) const { return rows_.w[i] >= 1 && rows_.hi[i] >= rows_.lo[i]; }

  const BootRows& rows_;
  const double* tree_;
  int32_t m_;
  int64_t vd_;
  double* acc_;
  Map map_;
  int64_t per_ = 1, blocks_ = 1;
  int levels_ = 0;
  double ll_[kBootPassSlots] = {};
};

template <class Map>
double run_pass(const BootRows& rows, const double* tree, int32_t m, int64_t vd, double* acc, Map map) {
  return Pass<Map>(rows, tree, m, vd, acc, map).run();
}

}  // namespace

int64_t bootstrap_block_rows(int64_t rows, int64_t vector_doubles) {
  const size_t block_bytes = sizeof(TaskHeader) + static_cast<size_t>(vector_doubles) * sizeof(double);
  const int64_t doubles = static_cast<int64_t>(block_bytes / sizeof(double));
  int64_t per = std::max(kMinBlockRows, doubles / kRowsPerDouble);
  const int64_t max_blocks =
      std::clamp<int64_t>(kMaxAccumulatorBytes / static_cast<int64_t>(std::max<size_t>(block_bytes, 1)), 1, kMaxBlocks);
  per = std::max(per, (rows + max_blocks - 1) / max_blocks);
  return std::max<int64_t>(per, 1);
}

double bootstrap_em_pass(const BootRows& rows, const double* tree, int32_t m, double* acc) {
  return run_pass(rows, tree, m, 2 * static_cast<int64_t>(m), acc,
                  [m](double* v, int32_t lo, int32_t hi, double w, double S) { range_tree_add(v, m, lo, hi, w / S); });
}

double bootstrap_icm_pass(const BootRows& rows, const double* tree, int32_t m, double* acc) {
  return run_pass(rows, tree, m, 2 * (static_cast<int64_t>(m) - 1), acc,
                  [m](double* v, int32_t lo, int32_t hi, double w, double S) {
                    // dS/dF_k is -1 at k = lo-1 and +1 at k = hi (F_{m-1} = 1 is fixed).
                    const int32_t last = m - 2;
                    double* g = v;
                    double* h = v + (m - 1);
                    const double ws = w / S, ws2 = w / (S * S);
                    if (lo - 1 >= 0 && lo - 1 <= last) {
                      g[lo - 1] -= ws;
                      h[lo - 1] -= ws2;
                    }
                    if (hi <= last) {
                      g[hi] += ws;
                      h[hi] -= ws2;
                    }
                  });
}

namespace {

// The nodes of the addition tree that range lo..hi decomposes into, in the
// order range_tree_sum and range_tree_add take them (per level the left
// end's, then the right end's); their number.
inline int range_nodes(int32_t m, int32_t lo, int32_t hi, int32_t* out) {
  int n = 0;
  for (int64_t l = lo + static_cast<int64_t>(m), r = hi + static_cast<int64_t>(m); l <= r; l >>= 1, r >>= 1) {
    const int64_t take_l = l & 1, take_r = (r & 1) ^ 1;
    out[n] = static_cast<int32_t>(l);
    n += static_cast<int>(take_l);
    out[n] = static_cast<int32_t>(r);
    n += static_cast<int>(take_r);
    l += take_l;
    r -= take_r;
  }
  return n;
}

bool usable_row(const BootRows& rows, int64_t i) { return rows.w[i] >= 1 && rows.hi[i] >= rows.lo[i]; }

// Makes g hold n values (contents not kept). false after an allocation failure.
template <class T>
bool grow(NpmleWorkArea* w, BootGrown<T>* g, size_t n) {
  if (n <= g->capacity && g->p != nullptr) return true;
  npmle_free(w, g->p);
  g->capacity = 0;
  g->p = static_cast<T*>(npmle_alloc(w, sizeof(T) * std::max<size_t>(n, 1)));
  if (g->p == nullptr) return false;
  g->capacity = n;
  return true;
}

// Blocks of a pass whose vector holds vd doubles.
struct Blocks {
  int64_t per, count;
  Blocks(int64_t rows, int64_t vd) {
    per = bootstrap_block_rows(rows, vd);
    count = rows <= per ? 1 : (rows + per - 1) / per;
  }
};

// Whether every node of the sum tree is finite: then a node that a walk
// steps over adds exactly 0 to its sum.
bool tree_finite(const double* tree, int32_t m) {
  bool ok = true;
  for (int64_t k = 1; k < 2 * static_cast<int64_t>(m); ++k) ok &= std::fabs(tree[k]) <= DBL_MAX;
  return ok;
}

// What a pass keeps of a usable row r with mass S: log S into L, and the
// terms of its sums. EM: c = w / S; false when c is infinite.
struct EmTerms {
  const double* w;
  double* L;
  double* c;
  bool operator()(int32_t r, double S) const {
    L[r] = std::log(S);
    c[r] = w[r] / S;
    return c[r] <= DBL_MAX;
  }
};
// ICM: cd[2r] = w / S and cd[2r + 1] = w / S^2 side by side, as the ICM
// sums read them, both in one instruction.
struct IcmTerms {
  const double* w;
  double* L;
  double* cd;
  bool operator()(int32_t r, double S) const {
    typedef double Pair __attribute__((vector_size(16)));
    L[r] = std::log(S);
    const Pair num = {w[r], w[r]}, den = {S, S * S};
    const Pair q = num / den;
    std::memcpy(cd + 2 * static_cast<int64_t>(r), &q, sizeof q);
    return true;
  }
};

// Outcome bits of the masses: a mass that is not positive, a term that the
// lists cannot hold.
constexpr int kNoMass = 1, kOddTerm = 2;

// S of the rows with K nodes each (K known to the compiler), handed with
// the row to `terms`, two rows at a time, so that two sums, not one, wait
// for their additions, and the logs and divisions of the terms overlap the
// next rows' sums.
template <int K, class Terms, class Node>
int masses_of(const int32_t* rows, int64_t count, const Node* nodes, const double* tree, const Terms& terms) {
  bool mass = true, fine = true;
  int64_t i = 0;
  for (; i + 2 <= count; i += 2, nodes += 2 * K) {
    double s0 = 0, s1 = 0;
#pragma GCC unroll 64
    for (int j = 0; j < K; ++j) {
      s0 += tree[nodes[j]];
      s1 += tree[nodes[K + j]];
    }
    mass &= s0 > 0 && s1 > 0;
    fine &= terms(rows[i], s0);
    fine &= terms(rows[i + 1], s1);
  }
  if (i < count) {
    double s = 0;
    for (int j = 0; j < K; ++j) s += tree[nodes[j]];
    mass &= s > 0;
    fine &= terms(rows[i], s);
  }
  return (mass ? 0 : kNoMass) | (fine ? 0 : kOddTerm);
}

template <class Terms, class Node>
using MassesFn = int (*)(const int32_t*, int64_t, const Node*, const double*, const Terms&);
template <class Terms, class Node, size_t... K>
constexpr auto masses_table(std::index_sequence<K...>) {
  return std::array<MassesFn<Terms, Node>, sizeof...(K)>{&masses_of<static_cast<int>(K), Terms, Node>...};
}
template <class Terms, class Node>
constexpr auto kMasses = masses_table<Terms, Node>(std::make_index_sequence<kBootMaxNodes + 1>{});

// S of every usable row from its nodes, and its terms: kNoMass when some S
// is not positive, kOddTerm when some term is not finite.
template <class Terms>
int plan_masses(BootPassPlan* P, const double* tree, const Terms& terms) {
  int out = 0;
  for (int k = 1; k <= P->max_nodes; ++k) {
    const int64_t first = P->group_start[k];
    const int64_t count = P->group_start[k + 1] - first, at = P->group_node_start[k];
    const auto K = static_cast<size_t>(k);
    out |= P->narrow ? kMasses<Terms, uint16_t>[K](P->by_nodes.p + first, count, P->group_nodes16.p + at, tree, terms)
                     : kMasses<Terms, int32_t>[K](P->by_nodes.p + first, count, P->group_nodes.p + at, tree, terms);
  }
  return out;
}

// l(p) from the logs in L: per block the sum of w log S over its usable
// rows in row order, the blocks merged up the full tree.
double plan_loglike(const BootPassPlan& P, const Blocks& blocks) {
  double part[int64_t{1} << kBootPassLevels];
  const BootRows& rows = P.rows;
  const double* L = P.L.p;
  int64_t b = 0;
  if (P.finite_weights) {
    // A row left out has log S = 0, so w log S = +-0, which adds nothing:
    // every row may be added. Four full blocks at a time, each summed alone, so
    // that four sums wait for their additions, not one.
    const int64_t per = blocks.per, full = rows.n / per;
    for (; b + 4 <= full; b += 4) {
      const double* w = rows.w + b * per;
      const double* l = L + b * per;
      double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (int64_t i = 0; i < per; ++i) {
        s0 += w[i] * l[i];
        s1 += w[per + i] * l[per + i];
        s2 += w[2 * per + i] * l[2 * per + i];
        s3 += w[3 * per + i] * l[3 * per + i];
      }
      part[b] = s0;
      part[b + 1] = s1;
      part[b + 2] = s2;
      part[b + 3] = s3;
    }
  }
  for (; b < blocks.count; ++b) {
    double s = 0;
    const int64_t end = std::min(rows.n, (b + 1) * blocks.per);
    for (int64_t i = b * blocks.per; i < end; ++i)
      if (usable_row(rows, i)) s += rows.w[i] * L[i];
    part[b] = s;
  }
  for (int64_t half = 1; half < blocks.count; half *= 2)
    for (int64_t b2 = 0; b2 + half < blocks.count; b2 += 2 * half) part[b2] += part[b2 + half];
  return part[0];
}

// Cuts every output's list where its rows pass into the next block (of
// `per` rows) and orders the runs by falling length. `row` reads an entry's row.
template <class Row>
bool plan_runs(NpmleWorkArea* w, BootRuns* R, const int64_t* start, int64_t outputs, const int32_t* list, int64_t per,
               int width, Row row) {
  auto block_of = [&](int64_t e) { return row(list[e]) / per; };
  auto opens = [&](int64_t k, int64_t e) { return e == start[k] || block_of(e) != block_of(e - 1); };
  int64_t runs = 0;
  for (int64_t k = 0; k < outputs; ++k)
    for (int64_t e = start[k]; e < start[k + 1]; ++e) runs += opens(k, e) ? 1 : 0;
  const auto count = static_cast<size_t>(runs);
  if (!grow(w, &R->first, static_cast<size_t>(outputs) + 1) || !grow(w, &R->begin, count) ||
      !grow(w, &R->length, count) || !grow(w, &R->block, count) || !grow(w, &R->order, count) ||
      !grow(w, &R->order_begin, count) || !grow(w, &R->order_length, count) || !grow(w, &R->adds, 2 * count) ||
      !grow(w, &R->sum, count * static_cast<size_t>(width)))
    return false;
  int64_t r = 0;
  for (int64_t k = 0; k < outputs; ++k) {
    R->first.p[k] = r;
    for (int64_t e = start[k]; e < start[k + 1]; ++e) {
      if (opens(k, e)) {
        R->begin.p[r] = e;
        R->length.p[r] = 0;
        R->block.p[r] = static_cast<int32_t>(block_of(e));
        ++r;
      }
      ++R->length.p[r - 1];
    }
  }
  R->first.p[outputs] = r;
  R->count = runs;
  int32_t* order = R->order.p;
  const int32_t* length = R->length.p;
  for (int64_t i = 0; i < runs; ++i) order[i] = static_cast<int32_t>(i);
  std::sort(order, order + runs, [&](int32_t a, int32_t b) { return length[a] > length[b]; });
  // The starts and lengths in that order too, read in turn by the passes.
  for (int64_t i = 0; i < runs; ++i) {
    R->order_begin.p[i] = R->begin.p[order[i]];
    R->order_length.p[i] = length[order[i]];
  }
  // The additions of the blocks' merge, each into the lower run's sums, so
  // that output k's value ends in its first run. The block tree adds the
  // sums of two blocks at the level of the highest bit in which their
  // numbers differ, lower meetings first; a block without a run of k stands
  // for zeros, which add nothing. So, taking k's runs in block order on a
  // stack, the top two are added while the level between them lies below
  // the level at which the next run meets the top; the meeting levels fall
  // strictly from the bottom of the stack to its top (at most
  // kBootPassLevels of them).
  int32_t* adds = R->adds.p;
  int64_t added = 0;
  for (int64_t k = 0; k < outputs; ++k) {
    int32_t id[kBootPassSlots + 1];
    int split[kBootPassSlots + 1] = {};
    int n = 0;
    int64_t last = 0;
    auto pop = [&] {
      adds[2 * added] = id[n - 2];
      adds[2 * added + 1] = id[n - 1];
      ++added;
      split[n - 2] = split[n - 1];
      --n;
    };
    for (int64_t q = R->first.p[k]; q < R->first.p[k + 1]; ++q) {
      const int64_t b = R->block.p[q];
      if (n > 0) {
        const int level = std::bit_width(static_cast<uint64_t>(last ^ b));
        while (n >= 2 && split[n - 2] < level) pop();
        split[n - 1] = level;
      }
      id[n++] = static_cast<int32_t>(q);
      last = b;
    }
    while (n >= 2) pop();
  }
  R->add_count = added;
  return true;
}

// The sums of all runs, each from zero in list order: `add` adds entry e to
// a run's W (1 or 2) sums a and b. Four runs of the order at a time, each
// summed alone, the sums kept in named variables (registers, not memory).
template <int W, class Add>
void run_sums(BootRuns* R, const int32_t* list, Add add) {
  const int32_t* order = R->order.p;
  const int64_t* begin = R->order_begin.p;
  const int32_t* length = R->order_length.p;
  double* sum = R->sum.p;
  auto store = [&](int64_t q, double a, double b) {
    double* to = sum + static_cast<int64_t>(order[q]) * W;
    to[0] = a;
    if constexpr (W == 2) to[1] = b;
  };
  int64_t q = 0;
  for (; q + 4 <= R->count; q += 4) {
    const int32_t* e0 = list + begin[q];
    const int32_t* e1 = list + begin[q + 1];
    const int32_t* e2 = list + begin[q + 2];
    const int32_t* e3 = list + begin[q + 3];
    const int32_t n0 = length[q], n1 = length[q + 1], n2 = length[q + 2], n3 = length[q + 3];  // falling
    double a0 = 0, b0 = 0, a1 = 0, b1 = 0, a2 = 0, b2 = 0, a3 = 0, b3 = 0;
    int32_t i = 0;
    for (; i < n3; ++i) {
      add(a0, b0, e0[i]);
      add(a1, b1, e1[i]);
      add(a2, b2, e2[i]);
      add(a3, b3, e3[i]);
    }
    for (; i < n2; ++i) {
      add(a0, b0, e0[i]);
      add(a1, b1, e1[i]);
      add(a2, b2, e2[i]);
    }
    for (; i < n1; ++i) {
      add(a0, b0, e0[i]);
      add(a1, b1, e1[i]);
    }
    for (; i < n0; ++i) add(a0, b0, e0[i]);
    store(q, a0, b0);
    store(q + 1, a1, b1);
    store(q + 2, a2, b2);
    store(q + 3, a3, b3);
  }
  for (; q < R->count; ++q) {
    const int32_t* e = list + begin[q];
    double a = 0, b = 0;
    for (int32_t i = 0; i < length[q]; ++i) add(a, b, e[i]);
    store(q, a, b);
  }
}

// The EM run sums (one value a run, c[r] added in list order): eight runs
// at a time, so that eight sums wait for their additions; each run past
// the shortest of its eight goes on alone. A run's entries are rows, or
// (`base` given) rows less the run's base row.
template <class Index>
void em_run_sums(BootRuns* R, const Index* list, const double* c_rows, const int32_t* base) {
  const int32_t* order = R->order.p;
  const int64_t* begin = R->order_begin.p;
  const int32_t* length = R->order_length.p;
  double* sum = R->sum.p;
  int64_t q = 0;
  auto c_of = [&](int64_t q) { return base != nullptr ? c_rows + base[q] : c_rows; };
  for (; q + 8 <= R->count; q += 8) {
    const Index* e0 = list + begin[q];
    const Index* e1 = list + begin[q + 1];
    const Index* e2 = list + begin[q + 2];
    const Index* e3 = list + begin[q + 3];
    const Index* e4 = list + begin[q + 4];
    const Index* e5 = list + begin[q + 5];
    const Index* e6 = list + begin[q + 6];
    const Index* e7 = list + begin[q + 7];
    const double *c0 = c_of(q), *c1 = c_of(q + 1), *c2 = c_of(q + 2), *c3 = c_of(q + 3);
    const double *c4 = c_of(q + 4), *c5 = c_of(q + 5), *c6 = c_of(q + 6), *c7 = c_of(q + 7);
    const int32_t n = length[q + 7];  // the shortest: lengths fall
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0;
    for (int32_t i = 0; i < n; ++i) {
      a0 += c0[e0[i]];
      a1 += c1[e1[i]];
      a2 += c2[e2[i]];
      a3 += c3[e3[i]];
      a4 += c4[e4[i]];
      a5 += c5[e5[i]];
      a6 += c6[e6[i]];
      a7 += c7[e7[i]];
    }
    const double partial[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    const Index* e[8] = {e0, e1, e2, e3, e4, e5, e6, e7};
    for (int l = 0; l < 8; ++l) {
      double a = partial[l];
      const double* c = c_of(q + l);
      for (int32_t i = n; i < length[q + l]; ++i) a += c[e[l][i]];
      sum[order[q + l]] = a;
    }
  }
  for (; q < R->count; ++q) {
    const Index* e = list + begin[q];
    const double* c = c_of(q);
    double a = 0;
    for (int32_t i = 0; i < length[q]; ++i) a += c[e[i]];
    sum[order[q]] = a;
  }
}

// The outputs' W values: the runs' sums merged as the blocks merge (the
// additions laid out by plan_runs), each in its first run; 0 without runs.
template <int W>
void merge_runs(BootRuns* R, int64_t outputs, double* out, int64_t stride) {
  double* sum = R->sum.p;
  const int32_t* adds = R->adds.p;
  for (int64_t i = 0; i < R->add_count; ++i) {
    double* to = sum + static_cast<int64_t>(adds[2 * i]) * W;
    const double* from = sum + static_cast<int64_t>(adds[2 * i + 1]) * W;
    for (int j = 0; j < W; ++j) to[j] += from[j];
  }
  for (int64_t k = 0; k < outputs; ++k) {
    const int64_t r = R->first.p[k];
    for (int j = 0; j < W; ++j) out[k + j * stride] = r < R->first.p[k + 1] ? sum[r * W + j] : 0.0;
  }
}

// The row of an ICM entry: r, or ~r for a term taken with a minus sign.
inline int32_t icm_row(int32_t y) { return y ^ (y >> 31); }

}  // namespace

bool bootstrap_plan_build(NpmleWorkArea* w, BootPassPlan* P, const BootRows& rows, int32_t m) {
  const int64_t n = rows.n;
  const auto N = static_cast<size_t>(n), M = static_cast<size_t>(m);
  auto failed = [&] {
    bootstrap_plan_free(w, P);
    return false;
  };
  if (!grow(w, &P->L, N) || !grow(w, &P->c, N) || !grow(w, &P->cd, 2 * N) || !grow(w, &P->by_nodes, N) ||
      !grow(w, &P->node_start, 2 * M + 1) || !grow(w, &P->k_start, M + 1))
    return failed();
  P->rows = rows;
  P->m = m;
  P->max_nodes = 0;
  // Count: rows by node count, the list of every node and every k.
  int64_t* gs = P->group_start;
  int64_t* ns = P->node_start.p;
  int64_t* ks = P->k_start.p;
  std::fill(gs, gs + kBootMaxNodes + 2, int64_t{0});
  std::fill(ns, ns + 2 * M + 1, int64_t{0});
  std::fill(ks, ks + M + 1, int64_t{0});
  const int32_t last = m - 2;  // the last k of a derivative
  int32_t path[kBootMaxNodes];
  int64_t entries = 0, k_entries = 0;
  P->finite_weights = true;
  for (int64_t i = 0; i < n; ++i) {
    P->finite_weights &= std::fabs(rows.w[i]) <= DBL_MAX;
    if (!usable_row(rows, i)) {
      P->L.p[i] = 0;  // log 1: w log S adds nothing
      continue;
    }
    const int32_t lo = rows.lo[i], hi = rows.hi[i];
    const int c = range_nodes(m, lo, hi, path);
    ++gs[c + 1];
    P->max_nodes = std::max(P->max_nodes, c);
    for (int j = 0; j < c; ++j) ++ns[path[j] + 1];
    entries += c;
    if (lo - 1 >= 0 && lo - 1 <= last) ++ks[lo], ++k_entries;
    if (hi <= last) ++ks[hi + 1], ++k_entries;
  }
  // The passes read the nodes, and the EM rows less their run's first row
  // of the block, in 16 bits where they fit (2m nodes; the EM blocks' rows).
  const int64_t nodes = 2 * static_cast<int64_t>(m), em_per = Blocks(n, nodes).per;
  P->narrow = nodes <= 65536 && em_per <= 65536;
  const auto E = static_cast<size_t>(entries);
  if (!(P->narrow ? grow(w, &P->group_nodes16, E) && grow(w, &P->node_offsets16, E) : grow(w, &P->group_nodes, E)) ||
      !grow(w, &P->node_rows, E) || !grow(w, &P->k_rows, static_cast<size_t>(k_entries)))
    return failed();
  // Starts, and cursors that the fill moves on.
  int64_t gpos[kBootMaxNodes + 2], gnpos[kBootMaxNodes + 2];
  P->group_node_start[0] = 0;
  for (int k = 0; k <= kBootMaxNodes; ++k) {
    P->group_node_start[k + 1] = P->group_node_start[k] + gs[k + 1] * k;  // gs[k + 1]: rows with k nodes
    gs[k + 1] += gs[k];
  }
  std::copy(gs, gs + kBootMaxNodes + 2, gpos);
  std::copy(P->group_node_start, P->group_node_start + kBootMaxNodes + 2, gnpos);
  for (size_t k = 0; k < 2 * M; ++k) ns[k + 1] += ns[k];
  for (size_t k = 0; k < M; ++k) ks[k + 1] += ks[k];
  // Fill in row order, so that every list is in row order.
  for (int64_t i = 0; i < n; ++i) {
    if (!usable_row(rows, i)) continue;
    const int32_t lo = rows.lo[i], hi = rows.hi[i];
    const int c = range_nodes(m, lo, hi, path);
    const auto r = static_cast<int32_t>(i);
    P->by_nodes.p[gpos[c]++] = r;
    for (int j = 0; j < c; ++j) {
      if (P->narrow) P->group_nodes16.p[gnpos[c]++] = static_cast<uint16_t>(path[j]);
      else P->group_nodes.p[gnpos[c]++] = path[j];
      P->node_rows.p[ns[path[j]]++] = r;
    }
    if (lo - 1 >= 0 && lo - 1 <= last) P->k_rows.p[ks[lo - 1]++] = ~r;
    if (hi <= last) P->k_rows.p[ks[hi]++] = r;
  }
  // The cursors stand at their lists' ends: back to the starts.
  for (size_t k = 2 * M; k > 0; --k) ns[k] = ns[k - 1];
  ns[0] = 0;
  for (size_t k = M; k > 0; --k) ks[k] = ks[k - 1];
  ks[0] = 0;
  if (!plan_runs(w, &P->node_runs, ns, nodes, P->node_rows.p, Blocks(n, nodes).per, 1, [](int32_t r) { return r; }) ||
      !plan_runs(w, &P->k_runs, ks, std::max(m - 1, 0), P->k_rows.p, Blocks(n, 2 * (static_cast<int64_t>(m) - 1)).per,
                 2, icm_row))
    return failed();
  if (P->narrow) {
    BootRuns& R = P->node_runs;
    if (!grow(w, &R.order_base, static_cast<size_t>(R.count))) return failed();
    for (int64_t q = 0; q < R.count; ++q) {
      const int32_t r = R.order.p[q];
      const auto base = static_cast<int32_t>(R.block.p[r] * em_per);
      R.order_base.p[q] = base;
      for (int64_t e = R.begin.p[r]; e < R.begin.p[r] + R.length.p[r]; ++e)
        P->node_offsets16.p[e] = static_cast<uint16_t>(P->node_rows.p[e] - base);
    }
  }
  return true;
}

namespace {
void free_runs(NpmleWorkArea* w, BootRuns* R) {
  for (void* b : {static_cast<void*>(R->first.p), static_cast<void*>(R->begin.p), static_cast<void*>(R->length.p),
                  static_cast<void*>(R->block.p), static_cast<void*>(R->order.p), static_cast<void*>(R->order_begin.p),
                  static_cast<void*>(R->order_length.p), static_cast<void*>(R->adds.p), static_cast<void*>(R->sum.p),
                  static_cast<void*>(R->order_base.p)})
    npmle_free(w, b);
}
}  // namespace

void bootstrap_plan_free(NpmleWorkArea* w, BootPassPlan* P) {
  for (void* b :
       {static_cast<void*>(P->by_nodes.p), static_cast<void*>(P->group_nodes.p), static_cast<void*>(P->node_start.p),
        static_cast<void*>(P->group_nodes16.p), static_cast<void*>(P->node_offsets16.p),
        static_cast<void*>(P->node_rows.p), static_cast<void*>(P->k_start.p), static_cast<void*>(P->k_rows.p),
        static_cast<void*>(P->L.p), static_cast<void*>(P->c.p), static_cast<void*>(P->cd.p)})
    npmle_free(w, b);
  free_runs(w, &P->node_runs);
  free_runs(w, &P->k_runs);
  *P = BootPassPlan{};
}

double bootstrap_plan_em_pass(BootPassPlan* P, const double* tree, double* acc) {
  const BootRows& rows = P->rows;
  const int32_t m = P->m;
  if (!tree_finite(tree, m)) return bootstrap_em_pass(rows, tree, m, acc);
  const int masses = plan_masses(P, tree, EmTerms{rows.w, P->L.p, P->c.p});
  if ((masses & kNoMass) != 0) return npmle_missing();
  // An infinite term times the 0 of a node it steps over is not 0.
  if ((masses & kOddTerm) != 0) return bootstrap_em_pass(rows, tree, m, acc);
  const double ll = plan_loglike(*P, Blocks(rows.n, 2 * static_cast<int64_t>(m)));
  const double* c = P->c.p;
  if (P->narrow) em_run_sums(&P->node_runs, P->node_offsets16.p, c, P->node_runs.order_base.p);
  else em_run_sums(&P->node_runs, P->node_rows.p, c, static_cast<const int32_t*>(nullptr));
  merge_runs<1>(&P->node_runs, 2 * static_cast<int64_t>(m), acc, 0);
  return ll;
}

double bootstrap_plan_icm_pass(BootPassPlan* P, const double* tree, double* acc) {
  const BootRows& rows = P->rows;
  const int32_t m = P->m;
  if (!tree_finite(tree, m)) return bootstrap_icm_pass(rows, tree, m, acc);
  if ((plan_masses(P, tree, IcmTerms{rows.w, P->L.p, P->cd.p}) & kNoMass) != 0) return npmle_missing();
  const double ll = plan_loglike(*P, Blocks(rows.n, 2 * (static_cast<int64_t>(m) - 1)));
  const double* cd = P->cd.p;
  // g takes c_r with the entry's sign (g - c is g + (-c)), h takes -d_r.
  run_sums<2>(&P->k_runs, P->k_rows.p, [cd](double& g, double& h, int32_t y) {
    const double* x = cd + 2 * static_cast<int64_t>(icm_row(y));
    const auto sign = static_cast<uint64_t>(y < 0) << 63;
    g += std::bit_cast<double>(std::bit_cast<uint64_t>(x[0]) ^ sign);
    h -= x[1];
  });
  merge_runs<2>(&P->k_runs, m - 1, acc, m - 1);  // g, then h
  return ll;
}
