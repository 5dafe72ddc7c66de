// The Euclidean norm, scaled by the largest absolute value.
#include <cmath>

#include "support/kernels/dense_kernels.h"

double vec_norm2_scaled(long n, long stride, const double* x) {
  if (n <= 0) return 0.0;
  double m = stride == 1 ? vec_max_abs(x, n) : vec_max_abs_strided(x, stride, n);
  if (m == 0.0) return 0.0;
  // Values negligible beside the largest contribute nothing.
  double d = m > 1.0 ? std::sqrt(m) : m;
  double sum = 0.0;
  for (long i = 0; i < n; ++i) {
    double v = x[i * stride];
    if (d + std::fabs(v) == d) continue;
    double ratio = v / m;
    if (1.0 + ratio == 1.0) continue;
    sum += ratio * ratio;
  }
  return m * std::sqrt(sum);
}
