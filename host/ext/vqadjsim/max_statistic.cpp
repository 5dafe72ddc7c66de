// P(max over a subset of comparisons >= t) by the analytic methods:
// Bonferroni, Sidak, studentized maximum modulus, Scheffe, and the family's
// own (Tukey's range, Dunnett's one-factor integral, or the multivariate
// normal integral of the actual correlation).
#include <algorithm>
#include <cmath>
#include <limits>

#include "adj_distributions.h"
#include "adjsim_internal.h"
#include "mvn_probability.h"

namespace adjsim {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMvnError = 1e-5;  // absolute error of the integrated probabilities
constexpr double kSqrt2 = 1.41421356237309504880;

std::vector<double> sub_covariance(const Family& f, const Subset& set) {
  const int m = static_cast<int>(set.size());
  std::vector<double> S(static_cast<size_t>(m) * m);
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) S[static_cast<size_t>(a) * m + b] = f.S[static_cast<size_t>(set[a]) * f.K + set[b]];
  return S;
}

std::vector<double> sub_correlation(const Family& f, const Subset& set) {
  std::vector<double> R = sub_covariance(f, set);
  const int m = static_cast<int>(set.size());
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) R[static_cast<size_t>(a) * m + b] /= f.sd[set[a]] * f.sd[set[b]];
  return R;
}

bool is_all_pairs_full(const Family& f, const Subset& set) {
  return f.family == ADJ_FAMILY_ALL_PAIRS && static_cast<int>(set.size()) == f.K;
}

// The family's own method: exact where the correlation allows it.
double family_p(const Family& f, const Subset& set, double t, bool* exact) {
  if (is_all_pairs_full(f, set) && f.kind == ADJ_UNCORRELATED_BALANCED) {
    // Differences of iid means: max |z| = range/√2 (Tukey).
    if (exact) *exact = true;
    return range_upper(kSqrt2 * t, f.N);
  }
  const int m = static_cast<int>(set.size());
  std::vector<double> R = sub_correlation(f, set);
  std::vector<double> lambda;
  if (one_factor_loadings(R, m, lambda)) {
    // Dunnett's integral (also all pairs of a subset with that structure).
    if (exact) *exact = true;
    return 1.0 - one_factor_below(lambda, t, f.two_sided());
  }
  if (exact) *exact = false;
  CholeskyFactor c = pivoted_cholesky(R, m);
  std::vector<double> a(m), b(m);
  for (int k = 0; k < m; ++k) {
    b[k] = t;
    a[k] = f.two_sided() ? -t : -std::numeric_limits<double>::infinity();
  }
  return std::min(1.0, std::max(0.0, 1.0 - mvn_rectangle(c, a, b, kMvnError)));
}
}  // namespace

int subset_rank(const Family& f, const Subset& set) {
  if (set.empty()) return 0;
  return pivoted_cholesky(sub_correlation(f, set), static_cast<int>(set.size())).rank;
}

double max_stat_p(const Family& f, const Subset& set, double t, int code, bool* exact) {
  if (exact) *exact = true;
  if (std::isnan(t) || set.empty()) return kNaN;
  const double m = static_cast<double>(set.size());
  const double p = raw_p(f, t);
  switch (code) {
    case ADJ_CODE_BONFERRONI:
      return std::min(1.0, m * p);
    case ADJ_CODE_SIDAK:
      return 1.0 - std::pow(1.0 - p, m);
    case ADJ_CODE_SMM: {
      // Maximum modulus of m independent normals (infinite df): always two-sided.
      const double p2 = std::min(1.0, 2.0 * norm_upper(std::fabs(t)));
      return 1.0 - std::pow(1.0 - p2, m);
    }
    case ADJ_CODE_SCHEFFE: {
      // t² against χ² with the rank of the subset's covariance.
      const int r = subset_rank(f, set);
      if (f.two_sided() || t > 0.0) return r > 0 ? chisq_upper(t * t, r) : kNaN;
      return 1.0;
    }
    case ADJ_CODE_FAMILY:
      return family_p(f, set, t, exact);
    default:
      return p;
  }
}

}  // namespace adjsim
