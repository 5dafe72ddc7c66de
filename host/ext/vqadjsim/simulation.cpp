// Adjustment by simulation (Edwards & Berry 1987; Hsu 1996, 7.1): draws of
// the comparisons' statistics under the null hypothesis, from the pivoted
// Cholesky factor of their covariance. An adjusted p-value is the share of
// draws whose maximum statistic reaches the observed one.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

#include "adj_distributions.h"
#include "adjsim_internal.h"
#include "mvn_probability.h"

namespace adjsim {

namespace {
// Simulates test statistics under the null hypothesis and reads tail shares and quantiles of their
// maximum. simulate_draws fills one row of K statistics per draw, oriented so that larger means
// more extreme; exceed and quantile then scan those rows for a subset of comparisons. NaN marks
// comparisons that are not valid, and both readers pass over it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPow53 = 9007199254740992.0;
}  // namespace

double samples_for_accuracy(double alpha, double acc, double eps) {
  if (!(alpha > 0.0 && alpha < 1.0) || !(acc > 0.0) || !(eps > 0.0 && eps < 1.0)) return kNaN;
  const double z = norm_quantile(1.0 - 0.5 * eps);
  return std::ceil(alpha * (1.0 - alpha) * (z / acc) * (z / acc));
}

bool simulate_draws(const Family& f, int n, int32_t seed, const ProgressHook& hook, SimulatedDraws& out) {
  out.n = 0;
  out.stats.assign(static_cast<size_t>(n) * f.K, kNaN);
  CholeskyFactor c = pivoted_cholesky(f.S, f.K);
  // The step through uint32_t prevents sign extension: seed -1 becomes 4294967295.
  std::mt19937_64 rng(static_cast<uint64_t>(static_cast<uint32_t>(seed)));
  std::vector<double> e(std::max(c.rank, 1));
  const auto start = std::chrono::steady_clock::now();
  double next_report = hook.timeinc > 0.0 ? hook.timeinc : std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    // Standard normal variates by inversion of uniforms in (0, 1) on 53 bits.
    for (int m = 0; m < c.rank; ++m) {
      // The added 0.5 keeps a zero draw off 0, where the quantile is infinite: it gives 2^-54.
      const double u = (static_cast<double>(rng() >> 11) + 0.5) / kTwoPow53;
      e[m] = norm_quantile(u);
    }
    double* row = &out.stats[static_cast<size_t>(i) * f.K];
    for (int k = 0; k < f.K; ++k) {
      const int v = c.order[k];
      if (!f.valid[v]) continue;
      double zk = 0.0;
      for (int m = 0; m < c.rank; ++m) zk += c.L[static_cast<size_t>(k) * c.rank + m] * e[m];
      zk /= f.sd[v];
      // A value of -2.1 stays -2.1 for 'U' and becomes 2.1 for 'L' or any other side.
      row[v] = f.side == 'U' ? zk : (f.side == 'L' ? -zk : std::fabs(zk));
    }
    out.n = i + 1;
    // The clock is read once per 256 draws, first at i = 255.
    if (hook.callback != nullptr && (i & 255) == 255) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (elapsed >= next_report) {
        next_report = elapsed + hook.timeinc;
        hook.callback(hook.instance, elapsed, static_cast<double>(i + 1));
      }
    }
  }
  return true;
}

double SimulatedDraws::exceed(const Subset& set, double t) const {
  if (n == 0 || set.empty() || std::isnan(t)) return kNaN;
  const size_t K = stats.size() / static_cast<size_t>(n);
  long hits = 0;
  for (int i = 0; i < n; ++i) {
    const double* row = &stats[static_cast<size_t>(i) * K];
    // A draw counts once however many comparisons reach t; NaN fails the test.
    for (int k : set)
      if (row[k] >= t) {
        ++hits;
        break;
      }
  }
  return static_cast<double>(hits) / n;
}

double SimulatedDraws::quantile(const Subset& set, double alpha) const {
  if (n == 0 || set.empty()) return kNaN;
  const size_t K = stats.size() / static_cast<size_t>(n);
  std::vector<double> maxima(n);
  for (int i = 0; i < n; ++i) {
    double m = -std::numeric_limits<double>::infinity();
    // The running maximum must be the first argument: std::max then keeps it when the statistic is
    // NaN.
    for (int k : set) m = std::max(m, stats[static_cast<size_t>(i) * K + k]);
    maxima[i] = m;
  }
  // The smallest value that at most alpha·n draws exceed.
  int idx = static_cast<int>(std::ceil((1.0 - alpha) * n)) - 1;
  // With alpha = 0.25 and n = 8 the index is 5, leaving two larger maxima; alpha = 1 would give -1
  // without the clamp.
  idx = std::min(std::max(idx, 0), n - 1);
  std::nth_element(maxima.begin(), maxima.begin() + idx, maxima.end());
  return maxima[idx];
}

}  // namespace adjsim
