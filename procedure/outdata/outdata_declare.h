// Declaration of the OUTSURV= and OUTSCORE= output data sets: their cells in
// ProcState, their writers and their columns, once per step.
#pragma once

struct ProcState;

// Message of the procedure's set when a writer cannot be made: {1} the option.
inline constexpr int MSG_OUTPUT_DATA_SET_FAILED = 3903;

// Positions (from 1) of the OUTSURV= numeric columns in ProcState's
// 18 OUTSURV cells.
inline constexpr int OUTSURV_CELL_LEFT = 1;
inline constexpr int OUTSURV_CELL_RIGHT = 2;
inline constexpr int OUTSURV_CELL_SURV = 3;
inline constexpr int OUTSURV_CELL_FAIL = 4;
inline constexpr int OUTSURV_CELL_IM_STDERR = 5;
inline constexpr int OUTSURV_CELL_LAGRANGE = 6;
inline constexpr int OUTSURV_CELL_LCL = 7;
inline constexpr int OUTSURV_CELL_UCL = 8;
inline constexpr int OUTSURV_CELL_LCL_BT = 9;
inline constexpr int OUTSURV_CELL_UCL_BT = 10;
inline constexpr int OUTSURV_CELL_BT_STDERR = 11;
inline constexpr int OUTSURV_CELL_COUNT = 18;
// The OUTSCORE= Score column is the third of its 3 cells.
inline constexpr int OUTSCORE_CELL_SCORE = 3;
inline constexpr int OUTSCORE_CELL_COUNT = 3;
// Bytes of the ConfType and ScoreType cells.
inline constexpr int OUTDATA_TEXT_CELL_BYTES = 18;
