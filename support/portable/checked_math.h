// exp and pow that signal overflow and domain errors through `fp_raise`
// instead of quietly returning infinities or NaNs. Compiled into both
// deliverables.
#pragma once

// e^x by Cody and Waite's method (W. J. Cody, W. Waite, "Software Manual for
// the Elementary Functions", 1980: argument reduction by n·ln 2, then a
// rational form of the reduced exponential), relative error about 2 ulp.
// x > 709.78271289339: raises FP_CODE_OVERFLOW and returns +infinity when
// execution continues. x < -708.3964185: 0. |x| < 2.710505e-20: 1.
// NaN (a missing value included): returned unchanged.
double checked_exp(double x);

// a^b. a = 0: 1 for b = 0, else 0. Integral b (|b| <= 2147483647): repeated
// squaring. |b| > 2147483647: exp(b ln a) through the overflow checks.
// Negative a with non-integral b: raises FP_CODE_NEGATIVE_POWER and returns
// DBL_MAX when execution continues. Otherwise the fdlibm pow algorithm
// (Sun Microsystems, e_pow.c, 1993: log2 in extra precision, then 2^x),
// error below 1 ulp; its overflow gives +infinity, its underflow 0.
// A NaN argument (a missing value included) is returned unchanged.
double checked_pow(double a, double b);
