// The quadrature of normal_weighted_integral: 8-point Gauss-Legendre on
// steps of 0.25 over [-8.5, 8.5] (outside, φ < 1e-15 and is dropped).
#pragma once
#include <cmath>

namespace adjsim {

namespace quad {
// 8-point Gauss-Legendre nodes and weights on [-1, 1] (Abramowitz & Stegun 25.4.30).
inline constexpr double kNodes[4] = {0.183434642495649804939, 0.525532409916328985818,
                                     0.796666477413626739592, 0.960289856497536231684};
inline constexpr double kWeights[4] = {0.362683783378361982965, 0.313706645877887287338,
                                       0.222381034453374470544, 0.101228536290376259153};
inline constexpr double kLimit = 8.5;   // |x| beyond which φ(x) is dropped
inline constexpr double kStep = 0.25;   // width of one panel
inline constexpr double kInvSqrt2Pi = 0.398942280401432677940;
}  // namespace quad

template <class F>
double normal_weighted_integral(F f) {
  double total = 0.0;
  const int panels = static_cast<int>(2 * quad::kLimit / quad::kStep + 0.5);
  for (int p = 0; p < panels; ++p) {
    const double mid = -quad::kLimit + (p + 0.5) * quad::kStep;
    const double half = 0.5 * quad::kStep;
    double s = 0.0;
    for (int i = 0; i < 4; ++i) {
      for (int sign = -1; sign <= 1; sign += 2) {
        const double x = mid + sign * half * quad::kNodes[i];
        s += quad::kWeights[i] * quad::kInvSqrt2Pi * std::exp(-0.5 * x * x) * f(x);
      }
    }
    total += half * s;
  }
  return total;
}

}  // namespace adjsim
