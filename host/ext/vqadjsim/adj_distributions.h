// Distribution functions of the adjustment methods: the standard normal, the
// chi-square upper tail for whole degrees of freedom, and the range of k
// independent standard normals (the studentized range with infinite degrees
// of freedom). Pure functions of their arguments.
#pragma once

namespace adjsim {

// Φ(x) = erfc(-x/√2)/2 and its upper tail 1 - Φ(x) = erfc(x/√2)/2, by the
// library's erfc (full double accuracy in both tails).
double norm_cdf(double x);
double norm_upper(double x);
// z with Φ(z) = p, 0 < p < 1: Wichura's AS 241 (PPND16) start, polished by
// two Newton steps on Φ. ±infinity at p = 0 and 1; NaN outside [0, 1].
double norm_quantile(double p);

// P(χ²_df > x) for a whole df >= 1 by the closed forms: even df
// e^(-x/2) Σ_(k<df/2) (x/2)^k/k!; odd df 2(1 - Φ(√x)) + 2φ(√x) Σ x^(k-1/2)/(1·3···(2k-1)).
// 1 for x <= 0; NaN for df < 1.
double chisq_upper(double x, int df);
// x with P(χ²_df > x) = p, by bisection to 1e-12 relative.
double chisq_upper_quantile(double p, int df);

// P(W >= w) for the range W of k independent N(0, 1) variables:
// 1 - k ∫ φ(x) [Φ(x) - Φ(x - w)]^(k-1) dx (Hartley 1942; the inner
// integral of Copenhaver and Holland 1988 with infinite degrees of
// freedom), by 8-point Gauss-Legendre on steps of 0.25 over [-8.5, 8.5];
// absolute error below 1e-12. 1 for w <= 0, k < 2 gives 0.
double range_upper(double w, int k);
// w with P(W >= w) = p (bisection).
double range_upper_quantile(double p, int k);

// Integral of φ(x) f(x) over the real line with the rule of range_upper.
template <class F>
double normal_weighted_integral(F f);

}  // namespace adjsim

#include "adj_quadrature.inl"
