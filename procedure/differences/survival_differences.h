// The SurvivalDiff table: the compared levels two at a time (all pairs, or
// each level against a control) with a one-degree-of-freedom chi-square
// from the test's scores and covariance, and the unadjusted and adjusted
// p-values of the multiple-comparison driver.
#pragma once

struct ProcState;

// 0 after the table was emitted; 112 when a single sample leaves nothing to
// compare (the step return code is raised to at least 112 first).
int write_survival_differences(ProcState* state);
