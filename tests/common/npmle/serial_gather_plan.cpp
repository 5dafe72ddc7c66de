#include "tests/common/npmle/serial_gather_plan.h"

#include <algorithm>

namespace npmle_test {
namespace {

// The nodes of the addition tree that range lo..hi decomposes into, written
// plainly (the production walk is branch-free): the left end's node when it
// is a right child, the right end's when it is a left child, then a level up.
template <class Take>
void for_each_range_node(int32_t m, int32_t lo, int32_t hi, Take take) {
  for (int64_t l = lo + static_cast<int64_t>(m), r = hi + static_cast<int64_t>(m) + 1; l < r; l >>= 1, r >>= 1) {
    if (l & 1) take(l++);
    if (r & 1) take(--r);
  }
}

}  // namespace

int64_t gather_entries(const int32_t* lo, const int32_t* hi, int64_t rows, int32_t m, int64_t* node_start) {
  std::fill(node_start, node_start + 2 * static_cast<int64_t>(m) + 1, int64_t{0});
  int64_t e = 0;
  for (int64_t r = 0; r < rows; ++r) {
    for_each_range_node(m, lo[r], hi[r], [&](int64_t k) {
      ++node_start[k + 1];
      ++e;
    });
  }
  return e;
}

void gather_plan_build(GatherPlan* g, void* block, const int32_t* lo, const int32_t* hi, const double* w, int64_t rows,
                       int32_t m, int64_t entries, int64_t* node_start) {
  gather_plan_layout(g, block, lo, hi, w, rows, m, entries, node_start);
  // Node lists from the counts: offsets, then filled in row order.
  int64_t* ns = node_start;
  const int64_t nodes = 2 * static_cast<int64_t>(m);
  for (int64_t k = 0; k < nodes; ++k) ns[k + 1] += ns[k];
  for (int64_t r = 0; r < rows; ++r)
    for_each_range_node(m, lo[r], hi[r], [&](int64_t k) { g->node_rows[ns[k]++] = static_cast<int32_t>(r); });
  for (int64_t k = nodes; k > 0; --k) ns[k] = ns[k - 1];
  ns[0] = 0;
  gather_plan_index(g);
}

}  // namespace npmle_test
