// The B-spline basis at a point: knot-interval search from a kept cursor,
// then de Boor's recursion (C. de Boor, "A Practical Guide to Splines",
// 1978, routine BSPLVB).
#include <algorithm>

#include "support/kernels/dense_kernels.h"

int bspline_basis(double x, int k, int K, int* cursor, const double* t, double* B, double* right, double* left) {
  if (k < 0) return 1;  // no basis of negative degree
  if (*cursor < 0) *cursor = 0;
  // Knot interval: increasing x moves the cursor forward without a search.
  while (*cursor < K - std::max(k, 1) && x >= t[*cursor]) ++*cursor;
  if (x > t[*cursor]) {
    std::fill(B, B + k + 1, 0.0);
    B[k] = 1.0;
    return 1;
  }
  // Below the first usable knot, or too few knots to the left for degree k.
  if (k > 0 && (x < t[k - 1] || *cursor < k)) {
    std::fill(B, B + k + 1, 0.0);
    B[0] = 1.0;
    return -1;
  }
  // de Boor's recursion: raise the degree one step at a time.
  B[0] = 1.0;
  for (int j = 0; j < k; ++j) {
    right[j] = t[*cursor + j] - x;
    left[j] = x - t[*cursor - 1 - j];
    double saved = 0.0;
    for (int r = 0; r <= j; ++r) {
      double denominator = right[r] + left[j - r];
      double term = denominator != 0.0 ? B[r] / denominator : 0.0;
      B[r] = saved + right[r] * term;
      saved = left[j - r] * term;
    }
    B[j + 1] = saved;
  }
  return 0;
}
