// Default estimation settings, shared by the procedure (the defaults of its
// MAXITER=, TOLLIKE=, SINGULAR=, NBOOT=, NIMSE= and NIMTEST= options) and the
// estimation extension (the settings an instance starts from when the caller
// asks for defaults).
#pragma once
#include <cstdint>

inline constexpr int32_t NPMLE_DEFAULT_MAX_ITERATIONS = 500;
inline constexpr double NPMLE_DEFAULT_TOL_LOGLIKE = 1e-10;   // log-likelihood change
inline constexpr double NPMLE_DEFAULT_SINGULAR_TOL = 1e-12;  // relative pivot of the test
inline constexpr int32_t NPMLE_DEFAULT_RESAMPLES = 1000;     // bootstrap, imputations, test draws

// Cross-validation subsamples of an instance made from defaults. The procedure
// always hands over its own count (CVFOLD=, HAZARD_DEFAULT_CV_SUBSAMPLES), so
// this value only reaches callers that ask the extension for its defaults.
inline constexpr int32_t NPMLE_DEFAULT_CV_SUBSAMPLES = 5;
