// The coding row of one level of a CLASS variable: read by the design rows
// and by the CLASS members of constructed effects, so it sits with the
// records it reads.
#pragma once

struct DesignVariable;

// The coding row (n values) of `level` under the variable's coding, times `scale`.
void code_class_level(const DesignVariable* variable, double* row, int level, int n, double scale);
