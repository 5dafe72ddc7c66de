// Powers and the arcsine with their failures reported as values: a status
// code for `pow_with_status`, the ordinary missing value (after a raised
// overflow) for `checked_arcsine`.
#pragma once

// Status codes of pow_with_status.
enum PowStatus : int {
  POW_OK = 0,
  POW_OVERFLOW = 1,       // the power exceeds the doubles
  POW_NEGATIVE_BASE = 2,  // negative base with an exponent that is not an integer
  POW_ZERO_BASE = 3,      // zero base with an exponent that is not positive
};

// a^b; on failure the ordinary missing value with *status set (see
// PowStatus). A missing argument gives that missing value back, status 0.
double pow_with_status(double a, double b, int* status);

// asin(x) for -1 <= x <= 1; any other x (NaN included) goes to
// raise_overflow_missing.
double checked_arcsine(double x);

// Produces a floating-point overflow, signals it (FP_CODE_OVERFLOW) and
// returns the ordinary missing value.
double raise_overflow_missing();
