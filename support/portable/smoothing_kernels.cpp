// The three smoothing kernels and their boundary coefficients (Mueller and
// Wang 1994, boundary kernels of order (0, 2) for hazard smoothing).
#include "support/portable/smoothing_kernels.h"

namespace {

// Normalising factors: 1 / integral of the shape over [-1, 1].
constexpr double kEpanechnikovFactor = 0.75;  // 1 / (4/3)
constexpr double kUniformFactor = 0.5;        // 1 / 2
constexpr double kBiweightFactor = 0.9375;    // 1 / (16/15)

constexpr SmoothingKernel kKernels[] = {
    {"Epanechnikov", boundary_coef_epanechnikov, kernel_epanechnikov, kEpanechnikovFactor},
    {"Uniform", boundary_coef_uniform, kernel_uniform, kUniformFactor},
    {"Biweight", boundary_coef_biweight, kernel_biweight, kBiweightFactor},
};

}  // namespace

void kernel_epanechnikov(double x, double* k) { *k = 1.0 - x * x; }

void kernel_uniform(double, double* k) { *k = 1.0; }

void kernel_biweight(double x, double* k) {
  const double u = 1.0 - x * x;
  *k = u * u;
}

// D = (1 + q)^4 (19 - 18q + 3q^2); alpha = 64 (2 - 4q + 6q^2 - 3q^3) / D;
// beta = 240 (1 - q)^2 / D.
void boundary_coef_epanechnikov(double q, double* alpha, double* beta) {
  const double p = 1.0 + q;
  const double p2 = p * p;
  const double D = p2 * p2 * (19.0 - 18.0 * q + 3.0 * q * q);
  *alpha = 64.0 * (2.0 - 4.0 * q + 6.0 * q * q - 3.0 * q * q * q) / D;
  const double r = 1.0 - q;
  *beta = 240.0 * r * r / D;
}

// alpha = 8 (1 + q^3) / (1 + q)^4; beta = 12 (1 - q) / (1 + q)^3.
void boundary_coef_uniform(double q, double* alpha, double* beta) {
  const double p = 1.0 + q;
  const double p3 = p * p * p;
  *alpha = 8.0 * (1.0 + q * q * q) / (p3 * p);
  *beta = 12.0 * (1.0 - q) / p3;
}

// D = (1 + q)^5 (81 - 168q + 126q^2 - 40q^3 + 5q^4);
// alpha = 64 (8 - 24q + 48q^2 - 45q^3 + 15q^4) / D; beta = 1120 (1 - q)^3 / D.
void boundary_coef_biweight(double q, double* alpha, double* beta) {
  const double p = 1.0 + q;
  const double p2 = p * p;
  const double q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
  const double D = p2 * p2 * p * (81.0 - 168.0 * q + 126.0 * q2 - 40.0 * q3 + 5.0 * q4);
  *alpha = 64.0 * (8.0 - 24.0 * q + 48.0 * q2 - 45.0 * q3 + 15.0 * q4) / D;
  const double r = 1.0 - q;
  *beta = 1120.0 * r * r * r / D;
}

const SmoothingKernel* smoothing_kernel(int32_t code) {
  if (code < KERNEL_EPANECHNIKOV || code > KERNEL_BIWEIGHT) return nullptr;
  return &kKernels[code];
}
