// Sweep operators on packed symmetric matrices.
#include <cmath>

#include "design/crossproducts/crossproducts.h"
#include "support/kernels/dense_kernels.h"

// The sign bookkeeping keeps the packed lower triangle symmetric: between a
// swept and an unswept position the element holds +G X'y (the estimate).
void sweep_flagged_pivot(double* A, int k, int n, char* f, double* w, double tol) {
  const double c = A[packed_index(k, k)];
  // A non-negative tol also refuses negative pivots; a negative one tests the magnitude against
  // -tol. Refusal leaves matrix and flags untouched.
  if (tol >= 0 ? c <= tol : std::fabs(c) <= -tol) return;
  A[packed_index(k, k)] = 1.0 / c;
  const bool s = f[k] == '1';
  f[k] = s ? '0' : '1';
  for (int j = 0; j < k; ++j) {
    double& a = A[packed_index(k, j)];
    // w keeps the undivided element: the update below multiplies it by one already divided by c.
    w[j] = a;
    a = a / c;
    if (s != (f[j] == '1')) a = -a;
  }
  w[k] = 0;
  for (int i = k + 1; i < n; ++i) {
    double& a = A[packed_index(i, k)];
    w[i] = (f[i] == '1') != s ? -a : a;
    a = a / c;
  }
  for (int i = 0; i < n; ++i) {
    if (i == k) continue;
    const double aki = A[packed_index(i, k)];
    for (int j = 0; j <= i; ++j) {
      if (j == k) continue;
      // Unswept 4, 2, 3 with k = 0 gives w[1] = 2 and aki = 0.5, so the last diagonal becomes 3 -
      // 1 = 2.
      A[packed_index(i, j)] -= w[j] * aki;
    }
  }
  // Flips just the elements the first loop did not, so each one left of the pivot ends as -a/c.
  for (int j = 0; j < k; ++j)
    if (s == (f[j] == '1')) A[packed_index(k, j)] = -A[packed_index(k, j)];
}

int sweep_pivot(double* A, int pivot, int order, char* flags, double* work, double tolerance, SscpSweepRecord* r) {
  sweep_flagged_pivot(A, pivot, order, flags, work, tolerance);
  const int64_t row = r != nullptr ? r->order : 0;
  if (flags[pivot] == '1') {
    if (r != nullptr && pivot < row) r->links[pivot * row + pivot] = 1.0;
    return 1;
  }
  // The pivot is unswept here, refused or just reversed; links must take its row before the
  // zeroing.
  for (int i = 0; i < pivot && r != nullptr; ++i) {
    const double e = A[packed_index(pivot, i)];
    if (std::fabs(e) > tolerance && pivot < row) r->links[i * row + pivot] = e;
  }
  for (int j = 0; j < order; ++j) A[packed_index(pivot, j)] = 0.0;
  return 0;
}

// Inverts the lower triangle in place as a triangular matrix: 2, 6, 3 becomes 1/2, -1, 1/3.
void sweep_packed(double* A, int n, double*, double tol) {
  for (int i = 0; i < n; ++i) {
    const double c = A[packed_index(i, i)];
    if (std::fabs(c) <= tol) {
      for (int j = i + 1; j < n; ++j) A[packed_index(j, i)] = 0.0;
      continue;
    }
    // Must precede the scaling below, as it divides by c itself.
    for (int j = i + 1; j < n; ++j)
      for (int k = 0; k < i; ++k) A[packed_index(j, k)] -= A[packed_index(j, i)] * A[packed_index(i, k)] / c;
    for (int k = 0; k < i; ++k) A[packed_index(i, k)] *= -1.0 / c;
    A[packed_index(i, i)] = 1.0 / c;
    for (int j = i + 1; j < n; ++j) A[packed_index(j, i)] /= c;
  }
}
