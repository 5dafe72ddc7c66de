// Rectangle probabilities of a (possibly singular) multivariate normal
// vector: P(a_k < Z_k < b_k for all k), Z ~ N(0, S).
#pragma once
#include <cstddef>
#include <vector>

namespace adjsim {

// A K × K covariance, row-major, and its pivoted Cholesky factor.
struct CholeskyFactor {
  int K = 0;               // dimension
  int rank = 0;            // columns kept (pivots above the tolerance)
  std::vector<int> order;  // row k of the factor is variable order[k]
  std::vector<double> L;   // K × rank, row-major, in `order`
};
// Pivoted Cholesky of S (row-major K × K): the largest remaining diagonal
// first; a pivot not above 1e-10 × the largest diagonal ends the rank.
CholeskyFactor pivoted_cholesky(const std::vector<double>& S, int K);

// P(a_k < Z_k < b_k, all k) for Z ~ N(0, S) by Genz's separation of
// variables (Genz 1992; Genz & Bretz 2009, ch. 4) with the variables of a
// singular S bound to the last column of their factor row, integrated by
// randomized Richtmyer lattice rules (12 shifts, baker's transform) until
// 3 standard errors are below `abs_error` or 2^17 points per shift.
// Infinite limits are allowed. *error (optional) receives 3 standard errors.
double mvn_rectangle(const CholeskyFactor& f, const std::vector<double>& a, const std::vector<double>& b,
                     double abs_error, double* error = nullptr);

// One-factor correlation: R(i, j) = λ_i λ_j for i != j with 0 <= λ_i < 1.
// Fills lambda and returns true when R (row-major K × K, unit diagonal)
// has that form within 1e-9.
bool one_factor_loadings(const std::vector<double>& R, int K, std::vector<double>& lambda);
// P(all Z_k < c) (one-sided) or P(all |Z_k| < c) (two-sided) for standard
// normals with one-factor correlation λ (Dunnett 1955):
// ∫ φ(x) Π_k [Φ((c - λ_k x)/√(1-λ_k²)) - Φ((-c - λ_k x)/√(1-λ_k²))] dx.
double one_factor_below(const std::vector<double>& lambda, double c, bool two_sided);

}  // namespace adjsim
