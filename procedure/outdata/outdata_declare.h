// Declaration of the OUTSURV= and OUTSCORE= output data sets: their cells in
// ProcState, their writers and their columns, once per step. The cell
// positions are those of output_rows.h, whose writers fill them.
#pragma once

struct ProcState;

// Message of the procedure's set when a writer cannot be made: {1} the option.
inline constexpr int MSG_OUTPUT_DATA_SET_FAILED = 3903;
// Doubles of the OUTSCORE= cells (Score is the third).
inline constexpr int OUTSCORE_CELL_COUNT = 3;
