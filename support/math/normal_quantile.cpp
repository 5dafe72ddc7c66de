// The standard normal quantile z = Φ⁻¹(p).
//
// Central and tail rational approximations in s = √(-2 ln q) - √(2 ln 2)
// (q the smaller tail), with Newton's method on ln Φ for p below 1e-16.
#include <cmath>

#include "support/math/probability.h"
#include "hostif/missing_value.h"

namespace {

constexpr double Z_AT_ZERO = -37.64030867301702;  // result for p = 0
constexpr double Z_AT_ONE = 7.941345326170997;    // result for p = 1
constexpr double Z_NEWTON_FAILED = -37.51776241585513;
constexpr double NEWTON_BOUND = 1e-16;      // Newton's method below this p
constexpr double NEWTON_TOLERANCE = 1e-12;  // times |ln p|
constexpr int NEWTON_MAX_STEPS = 30;
constexpr double S_OFFSET = 1.1774100225154747;  // √(2 ln 2): s = 0 at q = 1/2
constexpr double CENTRAL_BOUND = 0.01;           // central form above this q

// Central form (q > 0.01): z = s · N(s)/D(s).
double central(double s) {
  double num =
      ((((((0.00023850990628812184 * s + 0.007748014532123519) * s + 0.09433047102597236) * s + 0.5906175347671243) *
             s +
         2.0524292014826053) *
            s +
        3.926527220876258) *
           s +
       3.827787912267809) *
          s +
      1.4756646266356057;
  double den = 1.0 + s * ((((((0.00023846672191006805 * s + 0.007472090148248392) * s + 0.08675117268832777) * s +
                             0.5155497927835685) *
                                s +
                            1.6853868285749263) *
                               s +
                           3.0193046324086072) *
                              s +
                          2.757985744718407);
  return s * num / den;
}

// Tail form (q <= 0.01): z = s · N'(e)/D'(e) with e = 1/s.
double tail(double s) {
  double e = 1.0 / s;
  double num =
      (((((((2.2366406817573622e-07 * e + 1.4756630668977935) * e + 2.9349133839409465) * e + 2.302486886454419) * e +
          0.9208235553699621) *
             e +
         0.1971184884114817) *
            e +
        0.021322238814693088) *
           e +
       0.0009933095513250212) *
          e +
      1.3896718225467155e-05;
  double den =
      e * ((((((e + 2.152916059924272) * e + 1.8195065884540687) * e + 0.7785719242838022) * e + 0.1775558927085442) *
                e +
            0.020255719894916695) *
               e +
           0.000977052221781334) +
      1.389640654034189e-05;
  return s * num / den;
}

// Far lower tail: Newton's method on ln Φ(z) = ln p.
double newton_lower_tail(double p) {
  double log_p = std::log(p);
  double z = -std::sqrt(-2.0 * log_p);
  double tolerance = NEWTON_TOLERANCE * std::fabs(log_p);
  for (int step = 0; step < NEWTON_MAX_STEPS; ++step) {
    double log_lower, log_upper, log_density;
    if (normal_log_tails(z, &log_lower, &log_upper, &log_density) != 0) return Z_NEWTON_FAILED;
    double d = log_lower - log_p;  // residual
    // Newton step: d/dz ln Φ(z) = φ(z)/Φ(z).
    z -= std::exp(log_lower - log_density) * d;
    if (std::fabs(d) < tolerance && step < NEWTON_MAX_STEPS - 1) return z;
  }
  return Z_NEWTON_FAILED;
}

}  // namespace

double normal_quantile(double p) {
  if (std::isnan(p)) return p;  // a missing value stays missing
  // Outside [0, 1] there is no quantile: the ordinary missing value.
  if (p < 0.0 || p > 1.0) return ordinary_missing();
  if (p == 0.0) return Z_AT_ZERO;
  if (p == 1.0) return Z_AT_ONE;
  if (p < NEWTON_BOUND) return newton_lower_tail(p);
  double q = p > 0.5 ? 1.0 - p : p;
  double s = std::sqrt(-2.0 * std::log(q)) - S_OFFSET;
  double z = q > CENTRAL_BOUND ? central(s) : tail(s);
  return p > 0.5 ? z : -z;
}
