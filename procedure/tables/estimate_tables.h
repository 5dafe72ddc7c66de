// Writers of the per-curve estimate tables. Each returns 0 after its tables
// were emitted, or 112 (after raising the step return code to at least 112)
// when the curve has nothing to show.
#pragma once

struct ProcState;
struct SampleEstimate;

// IterHistory, from the curve's vqreport iteration-history table.
int write_iteration_history(ProcState* state, const SampleEstimate* curve);
// ProbabilityEstimates, then ConvergenceStatus.
int write_probability_estimates(ProcState* state, const SampleEstimate* curve);
// TurnbullIntervals, then ConvergenceStatus.
int write_turnbull_intervals(ProcState* state, const SampleEstimate* curve);
// ConvergenceStatus of a curve (called by the two writers above).
void write_convergence_status(ProcState* state, const SampleEstimate* curve);
// Quartiles with their confidence limits.
int write_quartiles(ProcState* state, const SampleEstimate* curve);
