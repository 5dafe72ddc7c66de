// The comparisons of a request: pairs of levels, the covariance of their
// differences, their statistics, and the correlation kind of the estimates.
#include <algorithm>
#include <cmath>
#include <limits>

#include "adj_distributions.h"
#include "adjsim_internal.h"
#include "hostif/memory_there_is.h"

namespace adjsim {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kStructureTolerance = 1e-8;  // relative, for the correlation kind

size_t packed(int i, int j) {
  const int m = std::max(i, j), k = std::min(i, j);
  return static_cast<size_t>(m) * (m + 1) / 2 + k;
}

// The kind: 0 or 1 when the covariance of the differences is that of
// differences of uncorrelated estimates with variances d (equal for 0),
// C diag(d) C'; 2 otherwise. d is solved from the pairs themselves.
int correlation_kind(const Family& f) {
  const int N = f.N;
  std::vector<double> d(N, kNaN);
  auto var = [&](int i, int j) {
    // Variance of level i minus level j in the family's covariance, or NaN.
    for (int k = 0; k < f.K; ++k)
      if ((f.pairs[k].first == i && f.pairs[k].second == j) || (f.pairs[k].first == j && f.pairs[k].second == i))
        return f.S[static_cast<size_t>(k) * f.K + k];
    return kNaN;
  };
  if (f.K <= 1) return ADJ_UNCORRELATED_BALANCED;
  if (f.family == ADJ_FAMILY_CONTROL) {
    // Cov(i - c, j - c) = d_c for i != j.
    const int c = f.pairs[0].second;
    d[c] = f.S[1];  // covariance of comparisons 0 and 1
    for (int k = 0; k < f.K; ++k) d[f.pairs[k].first] = f.S[static_cast<size_t>(k) * f.K + k] - d[c];
  } else {
    for (int i = 0; i < N; ++i) {
      const int j = (i + 1) % N, k = (i + 2) % N;
      d[i] = 0.5 * (var(i, j) + var(i, k) - var(j, k));
    }
  }
  double scale = 0.0;
  for (int k = 0; k < f.K; ++k) scale = std::max(scale, std::fabs(f.S[static_cast<size_t>(k) * f.K + k]));
  const double tol = kStructureTolerance * scale;
  for (double v : d)
    if (!(v >= -tol)) return ADJ_CORRELATED;
  for (int a = 0; a < f.K; ++a)
    for (int b = 0; b < f.K; ++b) {
      const auto [i, j] = f.pairs[a];
      const auto [k, l] = f.pairs[b];
      // Cov(x_i - x_j, x_k - x_l) for uncorrelated x with variances d.
      double c = 0.0;
      if (i == k) c += d[i];
      if (i == l) c -= d[i];
      if (j == k) c -= d[j];
      if (j == l) c += d[j];
      if (std::fabs(c - f.S[static_cast<size_t>(a) * f.K + b]) > tol) return ADJ_CORRELATED;
    }
  for (double v : d)
    if (std::fabs(v - d[0]) > tol) return ADJ_UNCORRELATED_UNBALANCED;
  return ADJ_UNCORRELATED_BALANCED;
}
}  // namespace

double Family::observed(int k) const {
  if (!valid[k]) return kNaN;
  if (side == 'U') return z[k];
  if (side == 'L') return -z[k];
  return std::fabs(z[k]);
}

bool build_family(const AdjSettings& s, Family& f, std::string& why) {
  f = Family{};
  f.N = s.levels;
  f.family = s.family == ADJ_FAMILY_CONTROL ? ADJ_FAMILY_CONTROL : ADJ_FAMILY_ALL_PAIRS;
  // One-sided tests make sense only against a control.
  f.side = (f.family == ADJ_FAMILY_CONTROL && (s.side == 'U' || s.side == 'L')) ? static_cast<char>(s.side) : 'B';
  if (f.N < 2) {
    why = "fewer than two levels are compared";
    return false;
  }
  if (s.covariance == nullptr || s.scores == nullptr) {
    why = "the scores or their covariance are missing";
    return false;
  }
  if (f.family == ADJ_FAMILY_CONTROL) {
    const int c = (s.control >= 0 && s.control < f.N) ? s.control : 0;
    for (int i = 0; i < f.N; ++i)
      if (i != c) f.pairs.emplace_back(i, c);
  } else {
    for (int i = 0; i < f.N - 1; ++i)
      for (int j = i + 1; j < f.N; ++j) f.pairs.emplace_back(i, j);
  }
  f.K = static_cast<int>(f.pairs.size());
  // The comparisons' covariance is K x K doubles: all pairs of 500 levels
  // (124,750 comparisons) would take 116 GiB. Refused before it is made
  // when there is not that much memory.
  const double covariance_bytes = sizeof(double) * static_cast<double>(f.K) * static_cast<double>(f.K);
  const double there_is = memory_there_is();
  if (covariance_bytes > there_is) {
    constexpr double kMB = 1024.0 * 1024;
    why = "the covariance of the " + std::to_string(f.K) + " comparisons of " +
          (f.family == ADJ_FAMILY_CONTROL ? std::string("DIFF=CONTROL") : std::string("DIFF=ALL")) + " needs " +
          std::to_string(static_cast<long long>(std::ceil(covariance_bytes / kMB))) + " MB of memory, more than the " +
          std::to_string(static_cast<long long>(there_is / kMB)) + " MB there are";
    f.pairs.clear();
    f.pairs.shrink_to_fit();
    return false;
  }
  const double* V = s.covariance;
  const double* U = s.scores;
  for (int i = 0; i < f.N; ++i)
    if (!std::isfinite(U[i]) || !std::isfinite(V[packed(i, i)])) {
      why = "a score or a variance is missing";
      return false;
    }
  f.S.assign(static_cast<size_t>(f.K) * f.K, 0.0);
  for (int a = 0; a < f.K; ++a)
    for (int b = 0; b < f.K; ++b) {
      const auto [i, j] = f.pairs[a];
      const auto [k, l] = f.pairs[b];
      f.S[static_cast<size_t>(a) * f.K + b] = V[packed(i, k)] - V[packed(i, l)] - V[packed(j, k)] + V[packed(j, l)];
    }
  f.sd.assign(f.K, kNaN);
  f.z.assign(f.K, kNaN);
  f.valid.assign(f.K, false);
  for (int k = 0; k < f.K; ++k) {
    const double D = f.S[static_cast<size_t>(k) * f.K + k];
    if (D > kTinyVariance) {
      f.valid[k] = true;
      f.sd[k] = std::sqrt(D);
      f.z[k] = (U[f.pairs[k].first] - U[f.pairs[k].second]) / f.sd[k];
    }
  }
  f.kind = correlation_kind(f);
  return true;
}

double raw_p(const Family& f, double t) {
  if (std::isnan(t)) return kNaN;
  return f.two_sided() ? std::min(1.0, 2.0 * norm_upper(std::fabs(t))) : norm_upper(t);
}

}  // namespace adjsim
