// Range trees over the m Turnbull intervals, laid out as an implicit binary
// tree of 2m doubles (leaves at m .. 2m-1, node k = children 2k and 2k+1,
// slot 0 unused). A row covering intervals lo..hi touches O(log m) nodes, so
// a pass over the rows costs O(n log m) and not O(sum of range widths).
//
// Only sums of non-negative terms are formed: a range total is a sum of
// disjoint node sums, and a range addition is read back as the sum of the
// node values on a leaf's path. Neither subtracts cumulative sums, so a small
// S_i near F = 1 keeps its relative precision.
#pragma once
#include <cstdint>

// Builds the sum tree of p (m values) into tree (2m doubles).
inline void range_tree_build(const double* p, int32_t m, double* tree) {
  for (int32_t j = 0; j < m; ++j) tree[m + j] = p[j];
  for (int32_t k = m - 1; k >= 1; --k) tree[k] = tree[2 * k] + tree[2 * k + 1];
  tree[0] = 0;
}

// Sum of the leaves lo..hi (inclusive) of a sum tree.
inline double range_tree_sum(const double* tree, int32_t m, int32_t lo, int32_t hi) {
  double s = 0;
  for (int32_t l = lo + m, r = hi + m + 1; l < r; l >>= 1, r >>= 1) {
    if (l & 1) s += tree[l++];
    if (r & 1) s += tree[--r];
  }
  return s;
}

// Adds v to every leaf lo..hi of an addition tree (read back by range_tree_leaf).
inline void range_tree_add(double* tree, int32_t m, int32_t lo, int32_t hi, double v) {
  for (int32_t l = lo + m, r = hi + m + 1; l < r; l >>= 1, r >>= 1) {
    if (l & 1) tree[l++] += v;
    if (r & 1) tree[--r] += v;
  }
}

// Total added to leaf j of an addition tree: the node values on its path.
inline double range_tree_leaf(const double* tree, int32_t m, int32_t j) {
  double s = 0;
  for (int32_t k = j + m; k >= 1; k >>= 1) s += tree[k];
  return s;
}
