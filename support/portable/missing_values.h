// Scans of double arrays for NaNs and for the host's missing values.
// Portable: no host calls.
#pragma once
#include <cstddef>

// 1 when any of the n doubles is a NaN, else 0.
int has_nan(const double* values, size_t n);

// 1 when any of the n 8-byte values is a host missing value (its top 16 bits
// all set), else 0.
int has_missing_value(const double* values, size_t n);
