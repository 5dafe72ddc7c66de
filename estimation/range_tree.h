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

// Both walks below climb from the two ends of the range, taking a node when
// it is a left end's right child or a right end's left child. They take
// every node through a 0/1 factor in place of a branch: which ends are taken
// is data-dependent and unpredictable, and a mispredicted branch per level
// cost more than the whole walk. Adding 0.0 leaves a sum unchanged.

// Sum of the leaves lo..hi (inclusive) of a sum tree.
inline double range_tree_sum(const double* tree, int32_t m, int32_t lo, int32_t hi) {
  double s = 0;
  for (int64_t l = lo + static_cast<int64_t>(m), r = hi + static_cast<int64_t>(m); l <= r; l >>= 1, r >>= 1) {
    const int64_t take_l = l & 1, take_r = (r & 1) ^ 1;
    s += tree[l] * static_cast<double>(take_l);
    s += tree[r] * static_cast<double>(take_r);
    l += take_l;
    r -= take_r;
  }
  return s;
}

// Adds v to every leaf lo..hi of an addition tree (read back by range_tree_leaf).
inline void range_tree_add(double* tree, int32_t m, int32_t lo, int32_t hi, double v) {
  for (int64_t l = lo + static_cast<int64_t>(m), r = hi + static_cast<int64_t>(m); l <= r; l >>= 1, r >>= 1) {
    const int64_t take_l = l & 1, take_r = (r & 1) ^ 1;
    tree[l] += v * static_cast<double>(take_l);
    tree[r] += v * static_cast<double>(take_r);
    l += take_l;
    r -= take_r;
  }
}

// Total added to leaf j of an addition tree: the node values on its path.
inline double range_tree_leaf(const double* tree, int32_t m, int32_t j) {
  double s = 0;
  for (int32_t k = j + m; k >= 1; k >>= 1) s += tree[k];
  return s;
}

// Turns an addition tree into the totals of every node's path from the
// root, in place: afterwards leaf j's total is tree[m + j]. O(m) for all
// leaves in place of O(m log m) by range_tree_leaf; only additions of
// non-negative terms, root first.
inline void range_tree_push_down(double* tree, int32_t m) {
  for (int64_t k = 2; k < 2 * static_cast<int64_t>(m); ++k) tree[k] += tree[k >> 1];
}

// Draws from the leaves lo..hi of a sum tree with probability proportional
// to their values: the first leaf j whose running sum sum_{k=lo..j} exceeds
// `fraction` times the range total, found in O(log m) by walking the range's
// nodes left to right and descending into the node where the running sum
// passes the target. The total is formed from the same nodes in the same
// order, so the running sum reaches it exactly. -1 when rounding keeps every
// running sum at or below the target (fraction at or next to 1).
inline int32_t range_tree_draw(const double* tree, int32_t m, int32_t lo, int32_t hi, double fraction) {
  int64_t left[64], right[64];
  int nl = 0, nr = 0;
  for (int64_t l = lo + static_cast<int64_t>(m), r = hi + static_cast<int64_t>(m) + 1; l < r; l >>= 1, r >>= 1) {
    if (l & 1) left[nl++] = l++;
    if (r & 1) right[nr++] = --r;
  }
  while (nr > 0) left[nl++] = right[--nr];  // the right side comes in descending order
  double total = 0;
  for (int k = 0; k < nl; ++k) total += tree[left[k]];
  const double target = total * fraction;
  double cum = 0;
  for (int k = 0; k < nl; ++k) {
    int64_t node = left[k];
    if (!(cum + tree[node] > target)) {
      cum += tree[node];
      continue;
    }
    // Descend: go left while the left child passes the target.
    while (node < m) {
      const double l = tree[2 * node];
      if (cum + l > target) {
        node = 2 * node;
      } else {
        cum += l;
        node = 2 * node + 1;
      }
    }
    return static_cast<int32_t>(node - m);
  }
  return -1;
}
