// The p-value of the test of equality of survival, as the graphs read it.
// The test's record is the estimation extension's; the graphs read only its
// p-value, which the test tables write back into it. Its leading fields
// are four pointers (pooled estimates, per-stratum parts, scores,
// covariance), then the p-value: this view mirrors just that much.
#pragma once
#include <cstddef>

struct HomogeneityTest;

namespace survival_graphs {

struct HomogeneityTestHead {
  void* stratum_estimates;  // pooled NPMLE per stratum of the test loop
  void* parts;              // per-stratum score parts
  double* scores;           // summed score vector
  double* covariance;       // summed packed covariance
  double p_value;           // written by the test tables
};
static_assert(offsetof(HomogeneityTestHead, p_value) == 32);

// The test's p-value; 0 without a test.
inline double homogeneity_p_value(const HomogeneityTest* test) {
  if (test == nullptr) return 0.0;
  return reinterpret_cast<const HomogeneityTestHead*>(test)->p_value;
}

}  // namespace survival_graphs
