// Routines of the tests of equality of survival inside vqnpmle: the interval
// weights, the score vector and its imputation covariance per stratum, the
// stratified combination by sweeping, and the per-unit scores.
#pragma once
#include <cstdint>

#include "estimation/npmle_internal.h"

// The test operation itself, `npmle_test` (slot 4), is declared in
// homogeneity_op.h.

// w_j for the m intervals from the pooled survival S_j (S_{-1} = 1) by the
// weight code; an unknown code gives 1 everywhere (as WEIGHT_SUN).
void test_interval_weights(int32_t weight_type, double fh_p, double fh_q, const double* surv, int32_t m, double* w);

// Score vector U and its covariance for one stratum from its pooled NPMLE.
// 0; 1 when there are no rows, no compared columns or no intervals, when the
// total frequency is 0 or there are no draws (after MSG_NPMLE_BAD_DATA), or
// after MSG_NPMLE_NO_MEMORY.
int compute_test_scores(NpmleWorkArea* work, SampleContext* context, const SampleEstimate* pooled,
                        StratumTestPart* part, const NpmleSettings* settings);

// Sums the parts into the test and sweeps the bordered matrix: statistic,
// df and pivot flags. 0, or 1 after MSG_NPMLE_NO_MEMORY (the test then has
// no statistic).
int combine_stratified_test(NpmleWorkArea* work, HomogeneityTest* test, const NpmleSettings* settings);

// One sweep step on column k of the packed symmetric N x N matrix A, with
// the pivot flags f ('1' swept) and a work vector of N doubles. A pivot not
// above `tolerance` (|pivot| not above -tolerance when it is negative)
// leaves A as it is. Sweeping a swept column again undoes it.
void sweep_packed_pivot(double* A, int32_t k, int32_t N, char* flags, double* work, double tolerance);

// The score of every frequency unit of the stratum's pooled sample. 0, or 1
// after MSG_NPMLE_NO_MEMORY.
int compute_observation_scores(NpmleWorkArea* work, SampleContext* context, const SampleEstimate* pooled,
                               StratumScores* scores);

// Frees the test records and scores hanging from the results.
void free_homogeneity_test(NpmleWorkArea* work, NpmleResults* results);
