// out = alpha · x + y, with the floating-point troubles of the in-place
// BLAS call turned into one signalled error.
#include <xmmintrin.h>

#include <cstring>

#include "support/kernels/blas_level1.h"
#include "support/kernels/dense_kernels.h"
#include "support/portable/fp_raise.h"

namespace {
constexpr unsigned MXCSR_ALL_MASKED = 0x1F80;  // every exception masked, flags clear
constexpr unsigned MXCSR_FLAG_INVALID = 0x01;
constexpr unsigned MXCSR_FLAG_DIVIDE = 0x04;
constexpr unsigned MXCSR_FLAG_OVERFLOW = 0x08;
constexpr long BLOCK_COPY_FROM = 13;  // copies of more than 12 values go as one block

// DAXPY with every exception masked; afterwards the caller's SSE control
// and status word comes back, and the most serious trouble seen inside is
// signalled: overflow, else divide-by-zero, else invalid operation.
void daxpy_checked(double* y, const double* x, long n, double alpha) {
  unsigned caller = _mm_getcsr();
  _mm_setcsr(MXCSR_ALL_MASKED);
  int count = static_cast<int>(n);
  int one = 1;
  daxpy_(&count, &alpha, x, &one, y, &one);
  unsigned flags = _mm_getcsr();
  // The caller's word is restored (not the word with overflow, divide and
  // invalid unmasked): unmasked, a later overflow anywhere on this thread
  // would stop the process with SIGFPE.
  _mm_setcsr(caller);
  if (flags & MXCSR_FLAG_OVERFLOW) fp_raise(FP_CODE_OVERFLOW);
  else if (flags & MXCSR_FLAG_DIVIDE) fp_raise(FP_CODE_DIVIDE_BY_ZERO);
  else if (flags & MXCSR_FLAG_INVALID) fp_raise(FP_CODE_INVALID);
}
}  // namespace

void vec_axpy(double* out, const double* y, const double* x, long n, double alpha) {
  if (n <= 0) return;
  if (out != y) {
    if (alpha == 0.0) {
      if (n >= BLOCK_COPY_FROM) std::memcpy(out, y, static_cast<size_t>(n) * sizeof(double));
      else
        for (long i = 0; i < n; ++i) out[i] = y[i];
      return;
    }
    for (long i = 0; i < n; ++i) out[i] = alpha * x[i] + y[i];
    return;
  }
  if (alpha == 0.0) return;
  if (n <= 2) {
    out[0] += alpha * x[0];
    if (n == 2) out[1] += alpha * x[1];
    return;
  }
  daxpy_checked(out, x, n, alpha);
}
