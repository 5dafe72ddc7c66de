// The EM and ICM passes as row tasks (see row_task_passes.h).
//
// A row with frequency w >= 1 and range lo..hi has S = sum_{j=lo..hi} p_j,
// read in O(1) from the shared prefix pairs of p where that is accurate to
// about 1e-13, else from the shared sum tree of p. A row with S <= 0 makes the block's
// results missing and asks the row store to stop; a missing block makes the
// merged result missing whatever it is merged with.
#include "tests/common/npmle/row_task_passes.h"

#include <cmath>

#include "estimation/npmle_passes.h"
#include "estimation/prefix_sums.h"
#include "estimation/range_tree.h"
#include "estimation/row_pass.h"
#include "hostif/missing_value.h"

namespace {

// S of a row: the prefix pairs when present and accurate, else the tree.
inline double row_mass(const TaskHeader* b, const RowView& r) {
  double S;
  if (b->prefix_hi != nullptr && prefix_range_sum(b->prefix_hi, b->prefix_lo, b->prefix_bound, r.lo, r.hi, &S))
    return S;
  return range_tree_sum(b->prob_tree, b->m, r.lo, r.hi);
}

void mark_missing(void* block) {
  TaskHeader* b = block_header(block);
  b->loglike = npmle_missing();
  b->vec1[0] = npmle_missing();
  b->store->request_stop(block);
}

inline bool block_missing(const void* block) { return is_host_missing(block_header(block)->loglike); }

// Adds `count` doubles of other's vector into master's unless one of them is
// missing, in which case master becomes missing.
void reduce_vectors(void* master, const void* other, int64_t count, bool with_loglike) {
  TaskHeader* a = block_header(master);
  const TaskHeader* b = block_header(other);
  if (block_missing(master)) return;
  if (block_missing(other)) {
    a->loglike = npmle_missing();
    a->vec1[0] = npmle_missing();
    return;
  }
  for (int64_t k = 0; k < count; ++k) a->vec1[k] += b->vec1[k];
  if (with_loglike) a->loglike += b->loglike;
}

}  // namespace

void map_em_step(void* block, double* const* rows) {
  RowView r;
  if (!read_row(rows, &r)) return;
  TaskHeader* b = block_header(block);
  if (block_missing(block)) return;
  const double S = row_mass(b, r);
  if (!(S > 0)) {
    mark_missing(block);
    return;
  }
  range_tree_add(b->vec1, b->m, r.lo, r.hi, r.w / S);
  b->loglike += r.w * std::log(S);
}

void reduce_em_sums(void* master, const void* other) {
  reduce_vectors(master, other, 2 * static_cast<int64_t>(block_header(master)->m), true);
}

void map_icm_derivatives(void* block, double* const* rows) {
  RowView r;
  if (!read_row(rows, &r)) return;
  TaskHeader* b = block_header(block);
  if (block_missing(block)) return;
  const double S = row_mass(b, r);
  if (!(S > 0)) {
    mark_missing(block);
    return;
  }
  // dS/dF_k is -1 at k = lo-1 and +1 at k = hi (F_{m-1} = 1 is fixed).
  const int32_t last = b->m - 2;
  double* g = b->vec1;
  double* h = b->vec1 + (b->m - 1);
  const double ws = r.w / S, ws2 = r.w / (S * S);
  if (r.lo - 1 >= 0 && r.lo - 1 <= last) {
    g[r.lo - 1] -= ws;
    h[r.lo - 1] -= ws2;
  }
  if (r.hi <= last) {
    g[r.hi] += ws;
    h[r.hi] -= ws2;
  }
  b->loglike += r.w * std::log(S);
}

void reduce_icm_sums(void* master, const void* other) {
  reduce_vectors(master, other, 2 * (static_cast<int64_t>(block_header(master)->m) - 1), true);
}
