// The stratified test: the strata's score vectors and covariances are summed,
// and the statistic U'V^-U with its degrees of freedom comes from sweeping
// the bordered matrix [V U; U' 0] on the columns of V (Goodnight 1979, "A
// tutorial on the SWEEP operator", The American Statistician 33). After the
// sweeps the corner holds -U'V^-U, with V^- the generalized inverse over the
// swept columns; a column whose remaining pivot is not above its tolerance
// (relative to its own variance) is left unswept and not counted in df.
#include <cstring>

#include "estimation/homogeneity/homogeneity.h"
#include "support/portable/packed_index.h"

namespace {
// The smallest normal double: a variance at or below this over the relative
// tolerance is too small to scale a tolerance from.
constexpr double kSmallestNormal = 2.225073858507202e-308;
constexpr double kMachineEpsilon = 2.220446049250313e-16;  // 2^-52

inline double& at(double* A, int32_t i, int32_t j) {
  return A[packed_index(static_cast<size_t>(i), static_cast<size_t>(j))];
}
}  // namespace

// The sweep keeps only the lower triangle. Row k left of the pivot and
// column k below it carry opposite signs in a full sweep; the flags say for
// every other column whether it is swept, which decides the sign each
// element of row/column k takes while the rest is updated.
void sweep_packed_pivot(double* A, int32_t k, int32_t N, char* f, double* w, double tol) {
  const double c = at(A, k, k);
  if (tol >= 0 ? c <= tol : (c < 0 ? -c : c) <= -tol) return;
  at(A, k, k) = 1.0 / c;
  const bool s = f[k] == '1';
  f[k] = s ? '0' : '1';
  // Row k left of the pivot.
  for (int32_t j = 0; j < k; ++j) {
    w[j] = at(A, k, j);
    at(A, k, j) /= c;
    if (s != (f[j] == '1')) at(A, k, j) = -at(A, k, j);
  }
  // Column k below the pivot.
  w[k] = 0;
  for (int32_t i = k + 1; i < N; ++i) {
    w[i] = at(A, i, k);
    if ((f[i] == '1') != s) w[i] = -w[i];
    at(A, i, k) /= c;
  }
  // The rest: A_ij -= w_j A'_ki.
  for (int32_t i = 0; i < N; ++i) {
    if (i == k) continue;
    const double a_ki = at(A, i, k);  // the new element of row or column k at i
    for (int32_t j = 0; j <= i; ++j) {
      if (j == k) continue;
      at(A, i, j) -= w[j] * a_ki;
    }
  }
  for (int32_t j = 0; j < k; ++j)
    if (s == (f[j] == '1')) at(A, k, j) = -at(A, k, j);
}

int combine_stratified_test(NpmleWorkArea* w, HomogeneityTest* t, const NpmleSettings* st) {
  const int32_t n = t->n;
  if (n <= 0) return 0;
  const size_t tri = static_cast<size_t>(n) * static_cast<size_t>(n + 1) / 2;
  // The summed covariance with the scores behind it, and the flags.
  npmle_free(w, t->covariance);
  npmle_free(w, t->pivot_flags);
  t->covariance = t->scores = nullptr;
  t->pivot_flags = nullptr;
  auto* block = static_cast<double*>(npmle_alloc(w, sizeof(double) * (tri + static_cast<size_t>(n))));
  auto* flags = static_cast<char*>(npmle_alloc(w, static_cast<size_t>(n)));
  const size_t bordered_n = tri + static_cast<size_t>(n) + 1;  // (n + 1)(n + 2) / 2
  auto* B = static_cast<double*>(npmle_alloc(w, sizeof(double) * bordered_n));
  // Work: n + 1 doubles, then the n + 1 flags of the bordered matrix (the
  // border's own flag stays '0').
  auto* work =
      static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(n + 1) + static_cast<size_t>(n + 1)));
  if (block == nullptr || flags == nullptr || B == nullptr || work == nullptr) {
    npmle_free(w, block);
    npmle_free(w, flags);
    npmle_free(w, B);
    npmle_free(w, work);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  t->covariance = block;
  t->scores = block + tri;
  t->pivot_flags = flags;
  char* bflags = reinterpret_cast<char*>(work + n + 1);
  std::memset(bflags, '0', static_cast<size_t>(n + 1));
  for (int32_t k = 0; k < t->part_count; ++k) {
    const StratumTestPart& part = t->parts[k];
    if (part.scores == nullptr) continue;  // a stratum without rows
    for (int32_t g = 0; g < n; ++g) t->scores[g] += part.scores[g];
    for (size_t e = 0; e < tri; ++e) t->covariance[e] += part.covariance[e];
  }
  // The bordered matrix: V, then U as the last row, then 0. In packed
  // storage that is the block as it stands followed by one 0.
  std::memcpy(B, block, sizeof(double) * (tri + static_cast<size_t>(n)));
  B[bordered_n - 1] = 0;
  // Sweep every column of V with a tolerance relative to its variance.
  // A relative tolerance below the machine epsilon (0 included) asks for the
  // smallest one that means anything: the machine epsilon, below which a
  // pivot is under the last digit of its own variance. (Used directly, a
  // tolerance of 0 or a tiny one such as 1e-310 fails the guard below and
  // makes every tolerance 1.0, leaving any variance up to 1 unswept; one
  // between those and the epsilon would sweep rounding noise.)
  const double rel = st->singular_tol >= kMachineEpsilon ? st->singular_tol : kMachineEpsilon;
  for (int32_t i = 0; i < n; ++i) {
    const double d = at(block, i, i);
    const double tol = d > kSmallestNormal / rel ? d * rel : 1.0;
    sweep_packed_pivot(B, i, n + 1, bflags, work, tol);
  }
  std::memcpy(flags, bflags, static_cast<size_t>(n));
  // The statistic is the swept corner; its degrees of freedom the columns swept.
  t->statistic = B[bordered_n - 1];
  t->df = 0;
  for (int32_t i = 0; i < n; ++i) t->df += flags[i] == '1' ? 1 : 0;
  npmle_free(w, B);
  npmle_free(w, work);
  return 0;
}
