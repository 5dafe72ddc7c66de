// The module's probability functions: the standard normal distribution, the
// regularized incomplete gamma function and the chi-square upper tail,
// log Γ, log(1 + x) near 0, and the uniform generator of the seeds.
// Pure functions, reentrant; they call no host service.
#pragma once
#include <cstdint>

// Φ(x) = erfc(-x/√2)/2, erfc by Cody's rational approximations.
double normal_cdf(double x);
// z with Φ(z) = p.
double normal_quantile(double p);
// ln Φ(x), ln(1 - Φ(x)) and ln φ(x); 0, or 1 when the Mills ratio fails.
int normal_log_tails(double x, double* log_lower, double* log_upper, double* log_density);
// (1 - Φ(x))/φ(x) into *r; 0, or 1 when the continued fraction does not
// converge in 100 steps (*r then holds the last value).
int normal_mills_ratio(double x, double* r);
// erfc(y) for y >= 0 by Cody's three sets (shared by Φ and the log tails).
double erfc_cody(double y);

// P = γ(s, x)/Γ(s), Q = 1 - P, density = x^(s-1) e^-x / Γ(s); 0, or 1 on
// failure (then P = Q = -2 and density 0).
int incomplete_gamma(double x, double shape, double* P, double* Q, double* density);
// Upper tail of the chi-square distribution: Q(df/2, x/2); the ordinary
// missing value when the incomplete gamma fails (negative x or df).
double chisq_upper_prob(double x, int df);

// ln Γ(x); -99.0 for x at or below the smallest normal double.
double log_gamma(double x);
// ln Γ(x) - [(x - 1/2) ln x - x + ln √(2π)]: the Stirling series remainder.
double stirling_correction(double x);
// ln(1 + x), accurate for small |x|.
double log1p_small(double x);

// Next value of the multiplicative congruential generator
// seed · 397204094 mod (2^31 - 1), as seed / (2^31 - 1) in (0, 1).
double uniform_mcg_next(int32_t* seed);
