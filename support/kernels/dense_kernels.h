// Dense numeric kernels on caller-owned arrays; none allocates.
//
// Packed symmetric storage (`PackedSymmetric`): an n × n symmetric matrix
// is kept as its lower triangle row by row in n(n+1)/2 doubles; element
// (i, j) lies at packed_index(i, j). A Cholesky factor uses the same layout;
// the upper factor R of gram_schmidt_columns is stored transposed, R(i, j)
// (i <= j) at packed_index(j, i).
#pragma once
#include <cstddef>

#include "support/portable/packed_index.h"

// Σ x_i y_i, summed pair by pair in index order (s += x_0 y_0 + x_1 y_1, ...),
// a last odd element added at the end.
double dot_product(const double* x, const double* y, long n);

// m = 1: out[0] = x'Ax. m > 1: the packed lower triangle of X'AX into out
// (m(m+1)/2 doubles). A packed n × n; X column after column (n doubles
// each); work holds n doubles. A non-zero `accumulate` adds to out.
void sym_packed_sandwich(const double* A, long n, const double* X, long m, double* out, double* work, int accumulate);

// Row k of the Cholesky factor of the packed matrix L, in place; rows 0 to
// k-1 must already be factor rows. A diagonal not above `tolerance` becomes 0.
void cholesky_append_row(long k, double* L, double tolerance);

// Modified Gram-Schmidt of the n × p row-major X into Q (same layout) and R
// (packed, transposed). Returns the number of columns found dependent
// (their Q column and R row are zero).
int gram_schmidt_columns(long n, long p, const double* X, double* Q, double* R);

// Euclidean norm of n values spaced by `stride`, scaled by the largest
// absolute value so that no square overflows or underflows.
double vec_norm2_scaled(long n, long stride, const double* x);

// B-spline basis of degree k at x over K knots t (de Boor's recursion):
// B receives k+1 values; right and left hold k doubles of work each; the
// cursor keeps the knot interval between calls. Returns -1 below the knots
// (B = e_0), 1 beyond them (B = e_k), 0 inside.
int bspline_basis(double x, int k, int K, int* cursor, const double* t, double* B, double* right, double* left);

// out = alpha · x + y. In place (out == y) with n >= 3 through BLAS DAXPY
// with exceptions masked; a floating-point overflow, divide-by-zero or
// invalid operation inside it is signalled afterwards (one code at most).
void vec_axpy(double* out, const double* y, const double* x, long n, double alpha);

// dst = alpha · src (dst may be src); nothing for n <= 0.
void vec_scale(double* dst, const double* src, long n, double alpha);

// A += alpha · x x' on the packed n × n A. Returns 1, or 0 without change
// when alpha is 0 or missing or any x_i is missing.
int packed_rank1_update(const double* x, long n, double alpha, double* A);

// max |x_i| by BLAS IDAMAX; 0 for n <= 0.
double vec_max_abs(const double* x, long n);
// max |x_i| over n >= 1 values spaced by stride.
double vec_max_abs_strided(const double* x, long stride, long n);
