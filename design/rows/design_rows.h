// Design rows: the vector of all design columns of one observation and the
// block of one effect.
#pragma once
#include <cstdint>

struct LevelContext;

// Fills `row` (total-columns doubles) for the current observation. Non-null
// `continuous` / `levels` are copied into the context first.
void fill_design_row(LevelContext* context, const double* continuous, const int32_t* levels, double* row);
// Writes the CLASS and continuous part of effect `index` into `block`; see design_row.cpp.
int fill_effect_columns(LevelContext* context, int index, double* block);
