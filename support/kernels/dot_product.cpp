// The dot product, summed by pairs in index order.
#include "support/kernels/dense_kernels.h"

double dot_product(const double* x, const double* y, long n) {
  double s = 0.0;
  long i = 0;
  // Pairs first: the order of additions is part of the result, so that
  // every build gives the same sums.
  for (; i + 1 < n; i += 2) s = s + (x[i] * y[i] + x[i + 1] * y[i + 1]);
  if (i < n) s = s + x[i] * y[i];
  return s;
}
