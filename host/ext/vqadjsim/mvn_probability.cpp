// Multivariate normal rectangle probabilities: Genz's method for any
// covariance, Dunnett's one-dimensional integral for one-factor correlation.
#include "mvn_probability.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "adj_distributions.h"

namespace adjsim {

namespace {
// Computes the probability that a normal vector lies inside a box, by two routes. In the general
// one, pivoted_cholesky factors the covariance and mvn_rectangle uses that factor to turn the box
// into nested one-dimensional intervals, whose product it averages over shifted lattice points. In
// the short one, one_factor_loadings tests whether a correlation matrix has one common factor, and
// its loadings let one_factor_below manage with a single integral.
constexpr double kRankTolerance = 1e-10;      // relative pivot below which the rank ends
constexpr double kZeroLoading = 1e-12;        // factor entries treated as 0
constexpr int kShifts = 12;                   // random shifts of the lattice
constexpr int kFirstPoints = 1000;            // lattice points per shift at the start
constexpr int kMaxPoints = 1 << 17;           // at most this many per shift
constexpr unsigned kLatticeSeed = 20240611u;  // fixed: the same input gives the same value
constexpr double kInf = std::numeric_limits<double>::infinity();

// The first primes: the Richtmyer generators are their square roots.
constexpr int kPrimes[] = {2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,
                           61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139,
                           149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233};
constexpr int kPrimeCount = sizeof(kPrimes) / sizeof(kPrimes[0]);
}  // namespace

// Entries of A stay in place and are read through `order`, while the rows of Lfull really move.
// For S = [1 1; 1 1] the first pivot is 1, the second remaining diagonal is 1 - 1 = 0, so the rank
// is 1 and L is {1, 1}.
CholeskyFactor pivoted_cholesky(const std::vector<double>& S, int K) {
  CholeskyFactor f;
  f.K = K;
  f.order.resize(K);
  for (int i = 0; i < K; ++i) f.order[i] = i;
  std::vector<double> A(S);  // working copy, permuted symmetrically
  std::vector<double> Lfull(static_cast<size_t>(K) * K, 0.0);
  double maxdiag = 0.0;
  for (int i = 0; i < K; ++i) maxdiag = std::max(maxdiag, S[static_cast<size_t>(i) * K + i]);
  auto at = [K](std::vector<double>& m, int i, int j) -> double& { return m[static_cast<size_t>(i) * K + j]; };
  int rank = 0;
  for (int j = 0; j < K; ++j) {
    // Remaining diagonal of each candidate row.
    int best = -1;
    double bestd = -1.0;
    for (int i = j; i < K; ++i) {
      double d = at(A, f.order[i], f.order[i]);
      for (int m = 0; m < j; ++m) d -= at(Lfull, i, m) * at(Lfull, i, m);
      if (d > bestd) {
        bestd = d;
        best = i;
      }
    }
    // If no diagonal beat -1 (NaN input, for example), best is still -1; this break comes before
    // it could serve as an index.
    if (!(bestd > kRankTolerance * maxdiag) || maxdiag <= 0.0) break;
    if (best != j) {
      std::swap(f.order[best], f.order[j]);
      // Only columns before j are filled at this point, so only they have to follow the swap.
      for (int m = 0; m < j; ++m) std::swap(at(Lfull, best, m), at(Lfull, j, m));
    }
    const double piv = std::sqrt(bestd);
    at(Lfull, j, j) = piv;
    for (int i = j + 1; i < K; ++i) {
      double s = at(A, f.order[i], f.order[j]);
      for (int m = 0; m < j; ++m) s -= at(Lfull, i, m) * at(Lfull, j, m);
      at(Lfull, i, j) = s / piv;
    }
    rank = j + 1;
  }
  f.rank = rank;
  f.L.assign(static_cast<size_t>(K) * rank, 0.0);
  for (int i = 0; i < K; ++i)
    for (int m = 0; m < rank && m <= i; ++m) f.L[static_cast<size_t>(i) * rank + m] = at(Lfull, i, m);
  return f;
}

double mvn_rectangle(const CholeskyFactor& f, const std::vector<double>& a, const std::vector<double>& b,
                     double abs_error, double* error) {
  const int K = f.K, r = f.rank;
  if (error) *error = 0.0;
  // Bind every constraint row to the last column where its factor row is not 0.
  std::vector<std::vector<int>> bound(std::max(r, 1));
  for (int k = 0; k < K; ++k) {
    int last = -1;
    for (int m = 0; m < r; ++m)
      if (std::fabs(f.L[static_cast<size_t>(k) * r + m]) > kZeroLoading) last = m;
    const int v = f.order[k];
    if (last < 0) {
      // A variable with no variance: its constraint holds or fails outright.
      if (!(a[v] < 0.0 && 0.0 < b[v])) return 0.0;
      continue;
    }
    // Several rows can share a column when S is singular. With two equal unit variables and limits
    // (-1, 2) and (-2, 1), both bind to column 0 and leave the interval (-1, 1), about 0.683.
    bound[last].push_back(k);
  }
  if (r == 0) return 1.0;

  // One sample of the separated integrand at w in [0, 1)^r.
  std::vector<double> y(r);
  // Columns must run in ascending order: the limits of column j depend on the y values already
  // chosen for the columns before it. Each y[j] is drawn inside its interval, and the interval's
  // probability multiplies the value.
  auto integrand = [&](const double* w) {
    double value = 1.0;
    for (int j = 0; j < r; ++j) {
      double lo = -kInf, hi = kInf;
      for (int k : bound[j]) {
        const double* row = &f.L[static_cast<size_t>(k) * r];
        double s = 0.0;
        for (int m = 0; m < j; ++m) s += row[m] * y[m];
        const double c = row[j];
        const int v = f.order[k];
        double l = (a[v] - s) / c, u = (b[v] - s) / c;
        // Dividing by a negative entry reverses the inequality: limits -1 and 2 with s = 0 and c =
        // -0.5 give 2 and -4, swapped to (-4, 2).
        if (c < 0.0) std::swap(l, u);
        lo = std::max(lo, l);
        hi = std::min(hi, u);
      }
      const double d = norm_cdf(lo), e = norm_cdf(hi);
      if (!(e > d)) return 0.0;
      value *= e - d;
      double t = d + w[j] * (e - d);
      // Keeps t strictly between 0 and 1, since the normal quantile is infinite at both ends; w[j]
      // = 0 with no lower limit would give t = 0.
      t = std::min(std::max(t, 1e-300), 1.0 - 1e-16);
      y[j] = norm_quantile(t);
    }
    return value;
  };

  std::vector<double> gen(r);
  for (int j = 0; j < r; ++j) {
    // Past the end of the prime table the primes repeat with 0.5 added per round: j = 0 uses √2
    // (0.414 after the floor), j = 51 uses √2.5 (0.581).
    const double s = std::sqrt(static_cast<double>(kPrimes[j % kPrimeCount]) + (j / kPrimeCount) * 0.5);
    gen[j] = s - std::floor(s);
  }
  std::mt19937_64 rng(kLatticeSeed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  std::vector<double> w(r), shift(r);
  double mean = 0.0, se = 0.0;
  // Each pass starts its sums again with new shifts, so the result comes from the last pass alone.
  // Doubling from 1000 stops at 128000 points, as 256000 would exceed the limit; the caller then
  // learns from *error that the target was missed.
  for (int n = kFirstPoints; n <= kMaxPoints; n *= 2) {
    double sum = 0.0, sumsq = 0.0;
    for (int s = 0; s < kShifts; ++s) {
      for (int j = 0; j < r; ++j) shift[j] = unif(rng);
      double acc = 0.0;
      for (int i = 1; i <= n; ++i) {
        for (int j = 0; j < r; ++j) {
          double x = i * gen[j] + shift[j];
          x -= std::floor(x);
          w[j] = std::fabs(2.0 * x - 1.0);  // baker's transform
        }
        acc += integrand(w.data());
      }
      acc /= n;
      sum += acc;
      sumsq += acc * acc;
    }
    mean = sum / kShifts;
    // Squared standard error of the mean of the shift averages, hence the division by kShifts - 1.
    // Rounding can push the difference slightly below 0, which the square root must not see.
    const double var = std::max(0.0, (sumsq / kShifts - mean * mean) / (kShifts - 1));
    se = std::sqrt(var);
    if (3.0 * se < abs_error) break;
  }
  if (error) *error = 3.0 * se;
  return std::min(1.0, std::max(0.0, mean));
}

// On false, lambda may hold partial results, so callers must test the return value before using
// it.
bool one_factor_loadings(const std::vector<double>& R, int K, std::vector<double>& lambda) {
  auto at = [&](int i, int j) { return R[static_cast<size_t>(i) * K + j]; };
  lambda.assign(K, 0.0);
  if (K == 1) return true;
  if (K == 2) {
    if (at(0, 1) < 0.0 || at(0, 1) >= 1.0) return false;
    // One correlation cannot fix two loadings, so it is split evenly: 0.49 gives 0.7 and 0.7.
    lambda[0] = lambda[1] = std::sqrt(at(0, 1));
    return true;
  }
  for (int i = 0; i < K; ++i) {
    // λ_i² = R_ij R_ik / R_jk with the two partners of largest correlation.
    int j = -1, k = -1;
    for (int m = 0; m < K; ++m) {
      if (m == i) continue;
      if (j < 0 || at(i, m) > at(i, j)) {
        k = j;
        j = m;
      } else if (k < 0 || at(i, m) > at(i, k)) k = m;
    }
    if (at(j, k) <= 0.0) return false;
    // With loadings 0.9, 0.8 and 0.5 the first variable gives 0.72 · 0.45 / 0.40 = 0.81, so λ =
    // 0.9.
    const double l2 = at(i, j) * at(i, k) / at(j, k);
    if (!(l2 >= 0.0 && l2 < 1.0)) return false;
    lambda[i] = std::sqrt(l2);
  }
  // Each loading came from just one triple, so every pair is checked against the product form.
  for (int i = 0; i < K; ++i)
    for (int j = i + 1; j < K; ++j)
      if (std::fabs(at(i, j) - lambda[i] * lambda[j]) > 1e-9) return false;
  return true;
}

// Given the common factor x, the Z_k are independent with mean λ_k x and variance 1 - λ_k², so
// their probabilities multiply. Each |λ_k| must be below 1, or s would be 0.
double one_factor_below(const std::vector<double>& lambda, double c, bool two_sided) {
  const double p = normal_weighted_integral([&](double x) {
    double prod = 1.0;
    for (double l : lambda) {
      const double s = std::sqrt(1.0 - l * l);
      const double up = norm_cdf((c - l * x) / s);
      prod *= two_sided ? up - norm_cdf((-c - l * x) / s) : up;
    }
    return prod;
  });
  return std::min(1.0, std::max(0.0, p));
}

}  // namespace adjsim
