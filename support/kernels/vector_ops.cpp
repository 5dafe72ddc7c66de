// Vector scale and largest absolute values.
#include <algorithm>
#include <cmath>

#include "support/kernels/blas_level1.h"
#include "support/kernels/dense_kernels.h"

void vec_scale(double* dst, const double* src, long n, double alpha) {
  for (long i = 0; i < n; ++i) dst[i] = alpha * src[i];
}

double vec_max_abs(const double* x, long n) {
  if (n <= 0) return 0.0;
  int count = static_cast<int>(n);
  int one = 1;
  int index = idamax_(&count, x, &one);  // 1-based
  return std::fabs(x[index - 1]);
}

double vec_max_abs_strided(const double* x, long stride, long n) {
  double m = std::fabs(x[0]);
  for (long i = 1; i < n; ++i) m = std::max(m, std::fabs(x[i * stride]));
  return m;
}
