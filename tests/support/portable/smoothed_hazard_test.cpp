// The smoothed hazard at a point on hand-made curves: interior sums by hand,
// boundary sums with coefficients solved from the moment conditions in the
// test, and the edge cases of the window and the curve's ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hostif/missing_value.h"
#include "support/portable/smoothed_hazard.h"
#include "support/portable/smoothing_kernels.h"

namespace {

struct Curve {
  std::vector<double> c, w;
  HazardOptions o{};
  Curve(std::vector<double> centres, std::vector<double> weights, double upper, int32_t kernel)
      : c(std::move(centres)), w(std::move(weights)) {
    o.kernel = kernel;
    const SmoothingKernel* k = smoothing_kernel(kernel);
    o.kernel_fn = k->kernel_fn;
    o.boundary_coef = k->boundary_coef;
    o.curve_points = static_cast<int32_t>(c.size());
    o.centres = c.data();
    o.weights = w.data();
    o.curve_upper = upper;
  }
  double at(double t, double b) const { return smoothed_hazard_at(t, b, &o); }
};

// Uniform boundary coefficients from the moment conditions of f (a + b x)
// on [-1, q] with f = 1/2 (integrals by hand).
void uniform_coef(double q, double* a, double* b) {
  const double M0 = q + 1, M1 = (q * q - 1) / 2, M2 = (q * q * q + 1) / 3;
  const double det = 0.5 * (M0 * M2 - M1 * M1);
  *a = M2 / det;
  *b = -M1 / det;
}

const std::vector<double> kCentres = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const std::vector<double> kWeights = {0.10, 0.05, 0.20, 0.15, 0.30, 0.25, 0.05, 0.10, 0.40};

TEST(SmoothedHazard, UniformInteriorIsHalfOverBTimesTheWeightsInTheWindowEndsIncluded) {
  Curve cv(kCentres, kWeights, 10, KERNEL_UNIFORM);
  // t = 5, b = 2: centres 3..7, the two at distance exactly 2 included.
  EXPECT_NEAR(cv.at(5, 2), 0.5 / 2 * (0.20 + 0.15 + 0.30 + 0.25 + 0.05), 1e-15);
  // t = 4.5, b = 1: centres 4 and 5.
  EXPECT_NEAR(cv.at(4.5, 1), 0.5 * (0.15 + 0.30), 1e-15);
}

TEST(SmoothedHazard, EpanechnikovAndBiweightInteriorByHand) {
  // t = 5, b = 1.5: centres 4, 5, 6 at x = 2/3, 0, -2/3.
  const double x = 1 / 1.5;
  Curve ep(kCentres, kWeights, 10, KERNEL_EPANECHNIKOV);
  EXPECT_NEAR(ep.at(5, 1.5), 0.75 / 1.5 * (0.15 * (1 - x * x) + 0.30 + 0.25 * (1 - x * x)), 1e-14);
  Curve bw(kCentres, kWeights, 10, KERNEL_BIWEIGHT);
  const double u = (1 - x * x) * (1 - x * x);
  EXPECT_NEAR(bw.at(5, 1.5), 0.9375 / 1.5 * (0.15 * u + 0.30 + 0.25 * u), 1e-14);
}

TEST(SmoothedHazard, BoundaryCasesUseTheMomentKernel) {
  Curve cv(kCentres, kWeights, 10, KERNEL_UNIFORM);
  double a = 0, b = 0;
  // Left: t = 0.5, b = 2, q = 0.25; centres 1 and 2 (x = -0.25, -0.75).
  uniform_coef(0.25, &a, &b);
  EXPECT_NEAR(cv.at(0.5, 2), 0.5 / 2 * (0.10 * (a - 0.25 * b) + 0.05 * (a - 0.75 * b)), 1e-13);
  // Right: t = 9.5, b = 2, q = 0.25; centres 8 and 9 (x = 0.75, 0.25),
  // mirrored kernel (a - b x).
  EXPECT_NEAR(cv.at(9.5, 2), 0.5 / 2 * (0.10 * (a - 0.75 * b) + 0.40 * (a - 0.25 * b)), 1e-13);
  // t < b and t + b > U together: the left formula (t = 4, b = 7, q = 4/7).
  uniform_coef(4.0 / 7, &a, &b);
  double sum = 0;
  for (size_t i = 0; i < kCentres.size(); ++i) {
    const double x = (4 - kCentres[i]) / 7;
    sum += kWeights[i] * (a + b * x);
  }
  EXPECT_NEAR(cv.at(4, 7), 0.5 / 7 * sum, 1e-13);
}

TEST(SmoothedHazard, NegativeBoundarySumIsZeroInteriorIsNotClamped) {
  // q = 0 (t = 0, b = 1): uniform a = 8, b = 12; one centre at x = -0.9
  // gives 8 - 10.8 < 0.
  Curve edge({0.9}, {0.5}, 10, KERNEL_UNIFORM);
  EXPECT_EQ(edge.at(0, 1), 0.0);
  // Negative weights in the interior stay negative.
  Curve neg({5}, {-0.2}, 10, KERNEL_UNIFORM);
  EXPECT_NEAR(neg.at(5, 1), -0.1, 1e-15);
}

TEST(SmoothedHazard, EndsOfTheCurve) {
  Curve cv(kCentres, kWeights, 10, KERNEL_EPANECHNIKOV);
  EXPECT_TRUE(is_host_missing(cv.at(10 + 2e-8, 0.5)));
  // Within 1e-8 of U: evaluated, right boundary with q slightly below 0.
  const double h = cv.at(10 + 5e-9, 0.5);
  EXPECT_FALSE(is_host_missing(h));
  EXPECT_GE(h, 0.0);
  // A window without centres, and a curve without centres.
  EXPECT_EQ(cv.at(5.5, 0.4), 0.0);
  EXPECT_EQ(cv.at(0.2, 0.5), 0.0);
  Curve none({}, {}, 10, KERNEL_EPANECHNIKOV);
  EXPECT_EQ(none.at(5, 1), 0.0);
  EXPECT_EQ(none.at(0.1, 1), 0.0);
}

TEST(SmoothedHazard, LeftBoundaryMeetsTheInteriorAtTEqualsB) {
  for (int32_t k : {KERNEL_EPANECHNIKOV, KERNEL_UNIFORM, KERNEL_BIWEIGHT}) {
    Curve cv(kCentres, kWeights, 10, k);
    const double b = 1.7;
    const double inside = cv.at(b, b), below = cv.at(std::nextafter(b, 0.0), b);
    EXPECT_NEAR(below, inside, 1e-9) << k;
    EXPECT_GT(inside, 0.0);
  }
}

// Increments of a constant hazard lambda on a fine grid: the boundary
// kernels keep the estimate near lambda right up to both ends, where an
// uncorrected kernel would lose half of it.
TEST(SmoothedHazard, ConstantHazardIsReproducedUpToTheEnds) {
  const double lambda = 2.0, d = 0.001, U = 10.0;
  std::vector<double> c, w;
  for (int i = 1; i <= 10000; ++i) {
    c.push_back(i * d);
    w.push_back(lambda * d);
  }
  for (int32_t k : {KERNEL_EPANECHNIKOV, KERNEL_UNIFORM, KERNEL_BIWEIGHT}) {
    Curve cv(c, w, U, k);
    for (double t : {0.0, 0.1, 0.5, 5.0, 9.5, 9.95, 10.0}) EXPECT_NEAR(cv.at(t, 1.0), lambda, 0.02) << k << " t=" << t;
  }
}

TEST(SmoothedHazard, BadArgumentsGiveMissing) {
  Curve cv(kCentres, kWeights, 10, KERNEL_EPANECHNIKOV);
  EXPECT_TRUE(is_host_missing(cv.at(5, 0)));
  EXPECT_TRUE(is_host_missing(cv.at(5, -1)));
  EXPECT_TRUE(is_host_missing(cv.at(5, std::nan(""))));
  cv.o.kernel = 7;
  EXPECT_TRUE(is_host_missing(cv.at(5, 1)));
  EXPECT_TRUE(is_host_missing(smoothed_hazard_at(5, 1, nullptr)));
}

}  // namespace
