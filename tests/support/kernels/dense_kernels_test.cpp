// Dense kernels against values derived by hand and independent formulas.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "support/kernels/dense_kernels.h"
#include "support/portable/fp_raise.h"
#include "hostif/missing_value.h"
#include "tests/support/fp_guard.h"

using fp_test::RaisedCodes;

TEST(PackedIndex, LowerTriangleRowByRow) {
  // Row i starts at i(i+1)/2, so (2, 1) gives 3 + 1 = 4 and (3, 3) gives 6 + 3 = 9. Swapped
  // arguments must reach the same slot, since one triangle serves both halves of a symmetric
  // matrix.
  EXPECT_EQ(packed_index(2, 1), 4u);
  EXPECT_EQ(packed_index(1, 2), 4u);
  EXPECT_EQ(packed_index(0, 0), 0u);
  EXPECT_EQ(packed_index(3, 3), 9u);
}

TEST(DotProduct, PairwiseOrderAndOddTail) {
  const double x[] = {1, 2, 3, 4, 5};
  const double y[] = {2, 3, 4, 5, 6};
  EXPECT_EQ(dot_product(x, y, 5), 70.0);
  EXPECT_EQ(dot_product(x, y, 0), 0.0);
  // The pairs are summed first: (1e16 + -1e16) then 1: 1, where a plain
  // left-to-right sum of 1e16 + 1 - 1e16 would give 0.
  const double a[] = {1e16, -1e16, 1};
  const double b[] = {1, 1, 1};
  // Doubles near 1e16 lie 2 apart, so 1e16 + 1 rounds back to 1e16; the exact 1 therefore depends
  // on the pairing.
  EXPECT_EQ(dot_product(a, b, 3), 1.0);
}

TEST(SymPackedSandwich, IdentityAndGeneralMatrix) {
  const double I2[] = {1, 0, 1};
  // Vectors are stored one after another here, unlike the row-by-row X of the Gram-Schmidt test;
  // read by rows, this array would give 2, 1, 1 and not 1, 1, 2.
  const double X[] = {1, 0, 1, 1};  // columns (1, 0) and (1, 1)
  double out[3], work[2];
  sym_packed_sandwich(I2, 2, X, 2, out, work, 0);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 1.0);
  EXPECT_EQ(out[2], 2.0);
  // A = [[2, 1, 0], [1, 3, 1], [0, 1, 4]], x = (1, 2, 3): x'Ax = 2 + 12 + 36 + 2(2 + 0 + 6) = 66.
  const double A[] = {2, 1, 3, 0, 1, 4};
  const double x[] = {1, 2, 3};
  double q[1], w3[3];
  // q holds no value yet, so flag 0 has to store the result and not add to it.
  sym_packed_sandwich(A, 3, x, 1, q, w3, 0);
  EXPECT_EQ(q[0], 66.0);
  sym_packed_sandwich(A, 3, x, 1, q, w3, 1);  // accumulates
  EXPECT_EQ(q[0], 132.0);
}

TEST(CholeskyAppendRow, FactorAndTolerance) {
  double L[] = {4, 2, 5};
  // Rows go in ascending order because row 1 divides by the pivot of row 0: 2 / 2 = 1, then sqrt(5
  // - 1) = 2.
  cholesky_append_row(0, L, 0);
  cholesky_append_row(1, L, 0);
  EXPECT_EQ(L[0], 2.0);
  EXPECT_EQ(L[1], 1.0);
  EXPECT_EQ(L[2], 2.0);
  double M[] = {4, 2, 5};
  cholesky_append_row(0, M, 0);
  cholesky_append_row(1, M, 4);  // 5 - 1 = 4 is not above 4
  // A pivot refused by the tolerance is stored as zero, not as its root 2.
  EXPECT_EQ(M[2], 0.0);
}

TEST(GramSchmidt, DependentThirdColumn) {
  // Columns a = (1, 0, 0, 1), b = (1, 1, 0, 0), c = a + b.
  const double X[] = {1, 1, 2, 0, 1, 1, 0, 0, 0, 1, 0, 1};
  double Q[12], R[6];
  EXPECT_EQ(gram_schmidt_columns(4, 3, X, Q, R), 1);
  // The dependent column must be exactly zero; a rounding residue scaled to length 1 would look
  // like a real direction.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(Q[r * 3 + 2], 0.0);
  EXPECT_EQ(R[packed_index(2, 2)], 0.0);  // R(2, 2): the third row of R is zero
  // By hand: R(0,0) = |a| = √2, R(0,1) = q0·b = 1/√2, R(1,1) = |b - (a·b/|a|²)a| = √(3/2).
  EXPECT_NEAR(R[packed_index(0, 0)], std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(R[packed_index(1, 0)], 1 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(R[packed_index(1, 1)], std::sqrt(1.5), 1e-15);
  // Q's first two columns are orthonormal.
  double q00 = 0, q01 = 0, q11 = 0;
  for (int r = 0; r < 4; ++r) {
    q00 += Q[r * 3] * Q[r * 3];
    q01 += Q[r * 3] * Q[r * 3 + 1];
    q11 += Q[r * 3 + 1] * Q[r * 3 + 1];
  }
  EXPECT_NEAR(q00, 1, 1e-15);
  EXPECT_NEAR(q01, 0, 1e-15);
  EXPECT_NEAR(q11, 1, 1e-15);
}

TEST(VecNorm2Scaled, TableOfCases) {
  struct Case {
    std::vector<double> x;
    long stride;
    double want;
  };
  const Case cases[] = {
      {{3, 4}, 1, 5.0},
      {{0, 0}, 1, 0.0},
      {{1e200, 1e200}, 1, std::sqrt(2.0) * 1e200},
      {{1e-200, 1e-200}, 1, std::sqrt(2.0) * 1e-200},
      {{3, 99, 4}, 2, 5.0},
      {{1, 1e-20}, 1, 1.0},
  };
  for (const Case& c : cases) {
    long n = (static_cast<long>(c.x.size()) + c.stride - 1) / c.stride;
    // The tolerance is relative, so the zero vector must give exactly 0. Squaring 1e200 or 1e-200
    // directly would overflow or underflow.
    EXPECT_NEAR(vec_norm2_scaled(n, c.stride, c.x.data()), c.want, c.want * 4e-16);
  }
}

TEST(BsplineBasis, DegreeZeroCubicAndOutside) {
  const double t0[] = {0, 1, 2};
  double B[4], right[3], left[3];
  int cursor = 0;
  EXPECT_EQ(bspline_basis(0.5, 0, 3, &cursor, t0, B, right, left), 0);
  EXPECT_EQ(B[0], 1.0);
  // Uniform cubic B-splines at the midpoint of an interval: 1/48, 23/48, 23/48, 1/48.
  const double t[] = {0, 1, 2, 3, 4, 5, 6, 7};
  cursor = 0;
  EXPECT_EQ(bspline_basis(3.5, 3, 8, &cursor, t, B, right, left), 0);
  const double want[] = {1.0 / 48, 23.0 / 48, 23.0 / 48, 1.0 / 48};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(B[i], want[i], 1e-16);
  // Beyond the last knot the status is 1 and the last basis value is 1.
  EXPECT_EQ(bspline_basis(9.0, 3, 8, &cursor, t, B, right, left), 1);
  EXPECT_EQ(B[3], 1.0);
  cursor = 0;
  // 1.0 lies among the knots but has too few to its left for a full cubic basis, which starts at
  // t[3] = 3.
  EXPECT_EQ(bspline_basis(1.0, 3, 8, &cursor, t, B, right, left), -1);
  EXPECT_EQ(B[0], 1.0);
  // A negative degree also returns 1, so that status alone does not tell the two cases apart.
  EXPECT_EQ(bspline_basis(1.0, -1, 8, &cursor, t, B, right, left), 1);
}

TEST(VecAxpy, CopyInlineAndBlas) {
  const double x[] = {1, 2, 3, 4};
  const double y[] = {10, 20, 30, 40};
  double out[4];
  vec_axpy(out, y, x, 4, 2.0);
  EXPECT_EQ(out[3], 48.0);
  vec_axpy(out, y, x, 4, 0.0);
  EXPECT_EQ(out[2], 30.0);
  double z[] = {10, 20, 30, 40};
  vec_axpy(z, z, x, 4, -1.0);  // in place, BLAS DAXPY
  EXPECT_EQ(z[0], 9.0);
  EXPECT_EQ(z[3], 36.0);
  vec_axpy(z, z, x, 2, 1.0);  // in place, inline
  // The previous call left 18 here, and 18 + 2 = 20.
  EXPECT_EQ(z[1], 20.0);
}

TEST(VecAxpy, OverflowRaisesOnlyOverflowAndLeavesTheThreadUsable) {
  RaisedCodes guard;
  // Element 0 overflows, element 1 is invalid (inf - inf): overflow has priority.
  double y[] = {DBL_MAX, INFINITY, 1};
  const double x[] = {DBL_MAX, -INFINITY, 1};
  vec_axpy(y, y, x, 3, 1.0);
  EXPECT_TRUE(std::isinf(y[0]));
  ASSERT_EQ(guard.raised().size(), 1u);
  EXPECT_EQ(guard.raised()[0], FP_CODE_OVERFLOW);
  // A later overflow on this thread must not trap.
  volatile double big = DBL_MAX;
  // The volatile operand makes the multiplication happen at run time instead of being folded by
  // the compiler.
  volatile double product = big * 4.0;
  EXPECT_TRUE(std::isinf(product));
  guard.clear();
  double d[] = {0, 0, 0};
  const double nan_x[] = {0, NAN, 0};
  // The quiet NaN in the middle raises nothing itself; the zeros on either side do.
  vec_axpy(d, d, nan_x, 3, INFINITY);  // inf · 0 is invalid
  ASSERT_EQ(guard.raised().size(), 1u);
  EXPECT_EQ(guard.raised()[0], FP_CODE_INVALID);
}

TEST(VecScaleAndMaxAbs, Basics) {
  double v[] = {1, -7, 3};
  vec_scale(v, v, 3, -2.0);
  EXPECT_EQ(v[1], 14.0);
  EXPECT_EQ(vec_max_abs(v, 3), 14.0);
  EXPECT_EQ(vec_max_abs(v, 0), 0.0);
  const double w[] = {1, 100, -5, 100, 2};
  // Stride 2 and count 3 read 1, -5 and 2, stepping over both 100s.
  EXPECT_EQ(vec_max_abs_strided(w, 2, 3), 5.0);
}

TEST(PackedRank1Update, RefusesMissingAndZero) {
  double A[] = {1, 0, 1};
  const double x[] = {1, 2};
  EXPECT_EQ(packed_rank1_update(x, 2, 0.0, A), 0);
  const double xm[] = {1, ordinary_missing()};
  EXPECT_EQ(packed_rank1_update(xm, 2, 1.0, A), 0);
  EXPECT_EQ(packed_rank1_update(x, 2, ordinary_missing(), A), 0);
  // The missing value stands second in xm, so an update that checked as it went would already have
  // made this 2.
  EXPECT_EQ(A[0], 1.0);
  EXPECT_EQ(A[1], 0.0);
  EXPECT_EQ(A[2], 1.0);
  EXPECT_EQ(packed_rank1_update(x, 2, 0.5, A), 1);  // A + 0.5 [[1, 2], [2, 4]]
  EXPECT_EQ(A[0], 1.5);
  EXPECT_EQ(A[1], 1.0);
  EXPECT_EQ(A[2], 3.0);
}
