// Textbook pointwise limits of a survival probability S with standard
// error se (Kalbfleisch and Prentice; Collett, Modelling Survival Data):
//   LINEAR  S -/+ z se, clipped to [0, 1]
//   LOG     S exp(-/+ z se / S), clipped to [0, 1]
//   LOGLOG  S^exp(+/- z se / (S log S))
// Missing (NaN) where the transform is undefined (S = 0, or S = 1 for LOGLOG).
#pragma once
#include <algorithm>
#include <cmath>

namespace graphs_test {

inline void textbook_limits(int conftype, double se, double z, double S, double* lo, double* hi) {
  const double w = z * se;
  *lo = *hi = NAN;
  switch (conftype) {
    case 1:
      *lo = std::max(0.0, S - w), *hi = std::min(1.0, S + w);
      break;
    case 4:
      if (S > 0) *lo = std::max(0.0, S * std::exp(-w / S)), *hi = std::min(1.0, S * std::exp(w / S));
      break;
    case 3:
      if (S > 0 && S < 1) {
        double e = std::exp(w / (S * std::log(S)));  // below 1: S^e is the upper limit
        *lo = std::pow(S, 1 / e), *hi = std::pow(S, e);
      }
      break;
    default:
      break;
  }
}

}  // namespace graphs_test
