// Pointwise confidence limits of a survival estimate under a transform.
#pragma once

// Limits of S from its standard error `se` and the normal quantile `z`, by
// the delta method on the transformed scale g(S) ± z·se·|g'(S)|, mapped back
// (Klein and Moeschberger, Survival Analysis, 2nd ed., §4.3; Collett,
// Modelling Survival Data, §2.2). With w = z·se:
// - 1 LINEAR:   S ∓ w, clipped to [0, 1].
// - 2 ASINSQRT: sin²(asin √S ∓ w/√(4S(1-S))), clipped at 0 and π/2;
//               missing when S or 1 - S is below 1.491668147e-154.
// - 3 LOGLOG:   S^(1/f), S^f with f = exp(w/(S log S)); missing when S is
//               below 1.491668147e-154 or w/(-708) <= S log S (S = 1 included).
// - 4 LOG:      S·exp(∓w/S), clipped to [0, 1]; missing when S <= w/709.
// - 5 LOGIT:    S/((1-S)e^{±1} + S) with e = exp(w/(S(1-S))); missing unless
//               (1-q)/2 < S < (1+q)/2, q = √(1 - 4w/709).
// The bounds keep every exponent below 709 (no overflow). Both limits are
// the ordinary missing value when S or se is a NaN, an infinity or a host
// missing value. For any other transform code the outputs are untouched.
void transformed_confidence_limits(int transform, double se, double z, double S, double* lower, double* upper);
