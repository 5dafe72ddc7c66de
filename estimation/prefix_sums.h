// Range sums of p in O(1) from prefix sums kept in double-double form, for the
// likelihood passes: S = sum_{j=lo..hi} p_j as P(hi+1) - P(lo).
//
// A plain difference of prefix sums loses relative precision when S is
// small beside P(hi+1). Here each prefix P(k) = sum_{j<k} p_j is kept as an
// unevaluated pair hi + lo built by error-free TwoSum steps (Knuth, TAOCP 2,
// 4.2.2; Ogita, Rump and Oishi, 2005, Sum2), so |hi + lo - P(k)| <= (k u)^2
// P(k) with u = 2^-53. The difference of two pairs then has relative error
// at most about 3u + 2 (m u)^2 P(hi+1) / S. The sum is taken only where
// S >= c P(hi+1) with c = m^2 2^-62, which bounds that error by 3u + 2^-43,
// about 1.2e-13; elsewhere (S tiny beside everything before it) the caller
// falls back to the range tree, whose sums of non-negative terms never
// cancel. All p_j must be non-negative (they are probabilities).
#pragma once
#include <cstdint>

// Builds the prefix pairs of p (m values) into hi and lo (m + 1 doubles each)
// and returns c for prefix_range_sum.
inline double prefix_sums_build(const double* p, int32_t m, double* hi, double* lo) {
  double s = 0, e = 0;
  hi[0] = 0;
  lo[0] = 0;
  for (int32_t j = 0; j < m; ++j) {
    // TwoSum: t = s + p_j exactly as t + err.
    const double t = s + p[j];
    const double z = t - s;
    const double err = (s - (t - z)) + (p[j] - z);
    s = t;
    e += err;
    hi[j + 1] = s;
    lo[j + 1] = e;
  }
  const double md = static_cast<double>(m);
  return md * md * 0x1p-62;
}

// S = sum_{j=first..last} p_j from the prefix pairs; false when S is too
// small beside P(last + 1) for the bound above (S is then left unset). A
// range inside a run of zeros from the start (P(last + 1) = 0) has S = 0
// exactly and is accepted.
inline bool prefix_range_sum(const double* hi, const double* lo, double c, int32_t first, int32_t last, double* S) {
  const double H = hi[last + 1];
  const double s = (H - hi[first]) + (lo[last + 1] - lo[first]);
  if (!(s >= c * H)) return false;
  *S = s;
  return true;
}
