// Modified Gram-Schmidt with detection of dependent columns.
#include <algorithm>

#include "support/kernels/dense_kernels.h"

namespace {
constexpr double NORM_FLOOR = 1.491668147e-154;                 // about 2^-511: column treated as zero
constexpr double DEPENDENCE_TOLERANCE = 1.110223024625157e-13;  // 500 machine epsilons

// Dot product of two columns of a row-major matrix with p columns, by pairs.
double column_dot(const double* a, const double* b, long n, long p) {
  double s = 0.0;
  long r = 0;
  for (; r + 1 < n; r += 2) s = s + (a[r * p] * b[r * p] + a[(r + 1) * p] * b[(r + 1) * p]);
  if (r < n) s = s + a[r * p] * b[r * p];
  return s;
}
}  // namespace

int gram_schmidt_columns(long n, long p, const double* X, double* Q, double* R) {
  std::fill(R, R + p * (p + 1) / 2, 0.0);
  auto r_at = [&](long i, long j) -> double& { return R[packed_index(j, i)]; };  // R(i, j), i <= j

  // Normalise each column of X into Q.
  for (long i = 0; i < p; ++i) {
    double c = vec_norm2_scaled(n, p, X + i);
    if (c > NORM_FLOOR) {
      r_at(i, i) = c;
      for (long r = 0; r < n; ++r) Q[r * p + i] = X[r * p + i] / c;
    } else {
      for (long r = 0; r < n; ++r) Q[r * p + i] = 0.0;
    }
  }
  // Orthogonalise in order; a column whose remainder is below the tolerance
  // is dependent on the earlier ones.
  int dependent = 0;
  for (long i = 0; i < p; ++i) {
    double c = vec_norm2_scaled(n, p, Q + i);
    if (c > DEPENDENCE_TOLERANCE) {
      r_at(i, i) *= c;
      for (long r = 0; r < n; ++r) Q[r * p + i] /= c;
      for (long j = i + 1; j < p; ++j) {
        double s = column_dot(Q + i, Q + j, n, p);
        r_at(i, j) = s * r_at(j, j);
        for (long r = 0; r < n; ++r) Q[r * p + j] -= s * Q[r * p + i];
      }
    } else {
      for (long j = i; j < p; ++j) r_at(i, j) = 0.0;
      for (long r = 0; r < n; ++r) Q[r * p + i] = 0.0;
      ++dependent;
    }
  }
  return dependent;
}
