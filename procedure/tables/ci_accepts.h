// Membership of a survival level S0 in the pointwise confidence interval of
// an estimate S with standard error se, under the five CONFTYPE transforms:
// |g(S) - g(S0)| · |1/g'(S)| <= se·z, the delta-method interval of g(S)
// mapped back (Klein and Moeschberger, Survival Analysis, 2nd ed., §4.3).
// Each returns 1 when S0 lies inside, else 0; a comparison with a NaN is
// false. Logarithms are natural.
#pragma once

// LINEAR: |S - S0| <= se·z.
int ci_accepts_linear(double S, double S0, double se, double z);
// ASINSQRT: |2(asin √S - asin √S0)·√(S(1-S))| <= se·z.
int ci_accepts_asinsqrt(double S, double S0, double se, double z);
// LOGLOG: |(log(-log S) - log(-log S0))·S·log S| <= se·z; 0 at S = 0 or 1.
int ci_accepts_loglog(double S, double S0, double se, double z);
// LOG: |(log S - log S0)·S| <= se·z; 0 at S = 0.
int ci_accepts_log(double S, double S0, double se, double z);
// LOGIT: |(logit S - logit S0)·S(1-S)| <= se·z; 0 at S = 0 or 1.
int ci_accepts_logit(double S, double S0, double se, double z);

typedef int (*CiAcceptsFn)(double S, double S0, double se, double z);
// The predicate of a CONFTYPE code (1 LINEAR .. 5 LOGIT); LOGLOG otherwise.
CiAcceptsFn ci_accepts_for(int conftype);
