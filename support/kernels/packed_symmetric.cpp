// Kernels on packed symmetric matrices: the sandwich X'AX, one Cholesky row
// and the rank-one update.
#include <cmath>

#include "support/kernels/dense_kernels.h"
#include "hostif/missing_value.h"

void sym_packed_sandwich(const double* A, long n, const double* X, long m, double* out, double* work, int accumulate) {
  if (m == 1) {
    // Quadratic form: Σ_i x_i (A_ii x_i + 2 t_i), t_i = row i below the diagonal · x.
    double s = 0.0;
    for (long i = 0; i < n; ++i) {
      const double* row = A + packed_index(i, 0);
      double t = dot_product(row, X, i);
      s += X[i] * (row[i] * X[i] + 2.0 * t);
    }
    out[0] = accumulate ? out[0] + s : s;
    return;
  }
  long next = 0;
  for (long c = 0; c < m; ++c) {
    const double* xc = X + c * n;
    // w = A x_c: row j below the diagonal, then column j from the diagonal down.
    for (long j = 0; j < n; ++j) {
      double w = dot_product(A + packed_index(j, 0), xc, j);
      for (long k = j; k < n; ++k) w += A[packed_index(k, j)] * xc[k];
      work[j] = w;
    }
    // Row c of the packed result: x_d' w for d = 0..c.
    for (long d = 0; d <= c; ++d, ++next) {
      double v = dot_product(work, X + d * n, n);
      out[next] = accumulate ? out[next] + v : v;
    }
  }
}

void cholesky_append_row(long k, double* L, double tolerance) {
  double* row_k = L + packed_index(k, 0);
  for (long i = 0; i <= k; ++i) {
    const double* row_i = L + packed_index(i, 0);
    double b = row_k[i] - dot_product(row_i, row_k, i);
    if (i < k) row_k[i] = row_i[i] != 0.0 ? b / row_i[i] : 0.0;
    else row_k[k] = b > tolerance ? std::sqrt(b) : 0.0;
  }
}

int packed_rank1_update(const double* x, long n, double alpha, double* A) {
  if (is_host_missing(alpha) || alpha == 0.0) return 0;
  for (long i = 0; i < n; ++i)
    if (is_host_missing(x[i])) return 0;
  for (long i = 0; i < n; ++i) {
    if (x[i] == 0.0) continue;
    double* row = A + packed_index(i, 0);
    vec_axpy(row, row, x, i + 1, alpha * x[i]);
  }
  return 1;
}
