// The resampling steps of the bootstrap (Efron, 1979; for interval-censored
// data as in Sun, 2006, sec. 3.5): which units a resample holds, how its
// Turnbull intervals sit inside the sample's, and how its masses go back onto
// the sample's intervals so that every resample's S_j refers to the same j.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "estimation/bootstrap_errors.h"

namespace {
constexpr double kPercentileShare = 0.025;  // share of B kept at each end
constexpr int32_t kMinPercentileCount = 5;  // at least this many values at each end
}  // namespace

int32_t bootstrap_percentile_count(int32_t resamples) {
  const double k = std::max(kPercentileShare * resamples, static_cast<double>(kMinPercentileCount));
  return static_cast<int32_t>(k);
}

int bootstrap_draw_counts(RngState* rng, int64_t n, double* U, int64_t* counts) {
  if (rng_uniforms(rng, n, U) != 0) return 1;
  std::memset(counts, 0, sizeof(int64_t) * static_cast<size_t>(n));
  for (int64_t u = 0; u < n; ++u) ++counts[bootstrap_drawn_unit(U[u], n)];
  return 0;
}

void bootstrap_relate_intervals(const double* rl, const double* rr, int32_t m_res, const double* left,
                                const double* right, int32_t m, int32_t* last, uint8_t* beyond) {
  int32_t j = 0;  // persists across resample intervals: both lists ascend
  for (int32_t k = 0; k < m_res; ++k) {
    bool matched = false;
    int32_t found = m - 1;
    while (j < m) {
      const bool contained = left[j] >= rl[k] && right[j] <= rr[k];
      if (contained) {
        matched = true;
        found = j++;
      } else if (!matched) {
        ++j;  // a sample interval between resample intervals gets no mass
      } else {
        break;  // examined again for k + 1
      }
    }
    last[k] = found;
    beyond[k] = rr[k] > right[found] ? 1 : 0;
  }
}

void bootstrap_carry_back(const double* p_res, const int32_t* last, const uint8_t* beyond, int32_t m_res, int32_t m,
                          double* P, double* F, double* S) {
  std::fill(P, P + m, 0.0);
  double carry = 0;
  for (int32_t k = 0; k < m_res; ++k) {
    const int32_t t = last[k];
    // Added, not assigned: when several resample intervals share the last
    // sample interval no carried mass is overwritten.
    if (carry > 0) P[t] += carry;
    if (beyond[k] == 0) {
      P[t] += p_res[k];
      carry = 0;
    } else {
      carry = p_res[k];
    }
  }
  // Mass still carried past the last resample interval lies after every
  // sample interval that interval holds: it goes to the last sample
  // interval, as if a further interval had run out of sample intervals, so
  // that F reaches 1.
  if (carry > 0 && m > 0) P[m - 1] += carry;
  double Fj = 0;
  for (int32_t j = 0; j < m; ++j) {
    Fj = std::min(std::max(Fj + P[j], 0.0), 1.0);
    F[j] = Fj;
    S[j] = 1.0 - Fj;
  }
}
