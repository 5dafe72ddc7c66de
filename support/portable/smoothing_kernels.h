// The smoothing kernels of the kernel-smoothed hazard and their boundary
// coefficients. Each kernel routine gives the kernel's shape on [-1, 1]
// without its normalising factor; the estimator applies the factor
// (`SmoothingKernel::factor`). Pure functions: compiled into both survproc
// and vqnpmle.
#pragma once
#include <cstdint>

#include "public/hazard_options.h"

// Shapes k(x) on [-1, 1] (the caller keeps |x| <= 1):
//   Epanechnikov 1 - x^2, uniform 1, biweight (1 - x^2)^2.
void kernel_epanechnikov(double x, double* k);
void kernel_uniform(double x, double* k);
void kernel_biweight(double x, double* k);

// Boundary coefficients alpha(q), beta(q) of the boundary kernel
// (alpha + beta x) k(x) on [-1, q], q in [0, 1] the distance to the edge in
// bandwidths (Mueller and Wang 1994, Biometrics 50: 61-76). They make the
// normalised boundary kernel integrate to 1 with first moment 0 over
// [-1, q]; at q = 1 they are alpha = 1, beta = 0 (the ordinary kernel).
// Outside [0, 1] the same rational functions are evaluated as they stand.
void boundary_coef_epanechnikov(double q, double* alpha, double* beta);
void boundary_coef_uniform(double q, double* alpha, double* beta);
void boundary_coef_biweight(double q, double* alpha, double* beta);

// One kernel: its display name, its routines and its normalising factor
// (the factor times 1/b makes the shape integrate to 1 over [-b, b]).
struct SmoothingKernel {
  const char* name;                    // "Epanechnikov", "Uniform", "Biweight"
  HazardBoundaryCoefFn boundary_coef;  // boundary coefficients
  HazardKernelFn kernel_fn;            // shape
  double factor;                       // 0.75, 0.5, 0.9375
};

// The kernel of a kernel code (KERNEL_EPANECHNIKOV, KERNEL_UNIFORM,
// KERNEL_BIWEIGHT); null for any other code.
const SmoothingKernel* smoothing_kernel(int32_t code);
