// The smoothing kernels and their boundary coefficients, checked against the
// defining moment conditions of Mueller and Wang's (1994) boundary kernels,
// solved in the test by exact polynomial integration.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/portable/smoothing_kernels.h"

namespace {

// A kernel shape as polynomial coefficients (constant term first) with the
// factor that makes it integrate to 1 over [-1, 1].
struct Shape {
  int32_t code;
  std::vector<double> poly;
  double factor;
};

const Shape kShapes[] = {
    {KERNEL_EPANECHNIKOV, {1, 0, -1}, 3.0 / 4.0},
    {KERNEL_UNIFORM, {1}, 1.0 / 2.0},
    {KERNEL_BIWEIGHT, {1, 0, -2, 0, 1}, 15.0 / 16.0},
};

// Exact integral of x^j times the polynomial over [-1, q].
double moment(const std::vector<double>& poly, int j, double q) {
  double s = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const int p = static_cast<int>(i) + j + 1;
    s += poly[i] * (std::pow(q, p) - std::pow(-1.0, p)) / p;
  }
  return s;
}

double eval(const std::vector<double>& poly, double x) {
  double s = 0, xp = 1;
  for (double c : poly) {
    s += c * xp;
    xp *= x;
  }
  return s;
}

TEST(SmoothingKernels, ShapesMatchTheirPolynomials) {
  for (const Shape& s : kShapes) {
    const SmoothingKernel* k = smoothing_kernel(s.code);
    ASSERT_NE(k, nullptr);
    EXPECT_DOUBLE_EQ(k->factor, s.factor);
    // The factor normalises the shape over [-1, 1].
    EXPECT_NEAR(k->factor * moment(s.poly, 0, 1.0), 1.0, 1e-15);
    for (double x : {-1.0, -0.7, -0.2, 0.0, 0.35, 0.9, 1.0}) {
      double got = -1;
      k->kernel_fn(x, &got);
      EXPECT_NEAR(got, eval(s.poly, x), 1e-15) << k->name << " x=" << x;
    }
  }
  EXPECT_STREQ(smoothing_kernel(KERNEL_EPANECHNIKOV)->name, "Epanechnikov");
  EXPECT_STREQ(smoothing_kernel(KERNEL_UNIFORM)->name, "Uniform");
  EXPECT_STREQ(smoothing_kernel(KERNEL_BIWEIGHT)->name, "Biweight");
  EXPECT_EQ(smoothing_kernel(-1), nullptr);
  EXPECT_EQ(smoothing_kernel(3), nullptr);
}

// The boundary kernel f (alpha + beta x) k(x) on [-1, q] has integral 1 and
// first moment 0: f (alpha M0 + beta M1) = 1, f (alpha M1 + beta M2) = 0.
TEST(SmoothingKernels, BoundaryCoefficientsSolveTheMomentConditions) {
  for (const Shape& s : kShapes) {
    const SmoothingKernel* k = smoothing_kernel(s.code);
    for (double q : {0.0, 0.05, 0.25, 0.5, 0.75, 0.9, 0.999, 1.0}) {
      const double M0 = moment(s.poly, 0, q), M1 = moment(s.poly, 1, q), M2 = moment(s.poly, 2, q);
      const double det = s.factor * (M0 * M2 - M1 * M1);
      const double want_alpha = M2 / det, want_beta = -M1 / det;
      double alpha = 0, beta = 0;
      k->boundary_coef(q, &alpha, &beta);
      EXPECT_NEAR(alpha, want_alpha, 1e-11 * std::fabs(want_alpha)) << k->name << " q=" << q;
      EXPECT_NEAR(beta, want_beta, 1e-11 * std::fabs(want_alpha)) << k->name << " q=" << q;
    }
    // At q = 1 the boundary kernel is the ordinary kernel.
    double alpha = 0, beta = 1;
    k->boundary_coef(1.0, &alpha, &beta);
    EXPECT_DOUBLE_EQ(alpha, 1.0) << k->name;
    EXPECT_DOUBLE_EQ(beta, 0.0) << k->name;
  }
}

// At the edge itself (q = 0), by hand from the moment conditions: for
// Epanechnikov M0 = 2/3, M1 = -1/4, M2 = 2/15 give 128/19 and 240/19; the
// uniform gives 8 and 12, the biweight 512/81 and 1120/81.
TEST(SmoothingKernels, EdgeValues) {
  struct Case {
    int32_t code;
    double alpha, beta;
  };
  for (const Case& c : {Case{KERNEL_EPANECHNIKOV, 128.0 / 19, 240.0 / 19}, Case{KERNEL_UNIFORM, 8, 12},
                        Case{KERNEL_BIWEIGHT, 512.0 / 81, 1120.0 / 81}}) {
    double alpha = 0, beta = 0;
    smoothing_kernel(c.code)->boundary_coef(0.0, &alpha, &beta);
    EXPECT_DOUBLE_EQ(alpha, c.alpha);
    EXPECT_DOUBLE_EQ(beta, c.beta);
  }
}

}  // namespace
