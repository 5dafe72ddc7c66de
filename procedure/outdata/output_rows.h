// Writers of the rows of the OUTSURV= and OUTSCORE= data sets. The writers
// and cells were declared with the step's statements (ProcState).
#pragma once
#include <cstdint>

struct ProcState;
struct SampleEstimate;
struct StratumScores;

// Positions (from 0) of the OUTSURV= numeric cells in ProcState::outsurv_cells.
enum OutsurvCell : int32_t {
  OUTSURV_LEFT = 0,        // LeftBoundary
  OUTSURV_RIGHT = 1,       // RightBoundary
  OUTSURV_SURV = 2,        // SurvProb
  OUTSURV_FAIL = 3,        // FailProb
  OUTSURV_IM_STDERR = 4,   // IMStderr
  OUTSURV_LAGRANGE = 5,    // LagrangeMult
  OUTSURV_LCL = 6,         // SurvProb_LCL
  OUTSURV_UCL = 7,         // SurvProb_UCL
  OUTSURV_LCL_BT = 8,      // SurvProb_LCL_BT
  OUTSURV_UCL_BT = 9,      // SurvProb_UCL_BT
  OUTSURV_BT_STDERR = 10,  // BTStderr
  OUTSURV_CELLS = 18,      // doubles in the block
};
// Position of Score in ProcState::outscore_cells, and the bytes of the
// ConfType and ScoreType cells.
inline constexpr int32_t OUTSCORE_SCORE = 2;
inline constexpr int32_t OUTDATA_TEXT_CELL_BYTES = 18;

// Fills the value buffers of the STRATA and TEST variables of an output data
// set (declared with the variables' lengths) for stratum `s` and group `g`.
void fill_outdata_values(const ProcState* state, char** strata_values, char** test_values, int32_t s, int32_t g);

// One row per Turnbull interval of the curve. 0, or 112 when the curve has
// no intervals (the step return code raised to at least 112). A failed write
// is reported once through the host, raises the step code to at least 112
// and ends the curve's rows: the host then does not keep the data set.
int write_outsurv_rows(ProcState* state, const SampleEstimate* curve);

// OUTSCORE= rows for the strata test_first <= s < test_end; `strata` holds
// the extension's per-unit scores, one entry per stratum of that range
// (index s - test_first). 0, or 112 after a failed write (reported once).
int write_outscore_rows(ProcState* state, int32_t test_first, int32_t test_end, const StratumScores* strata);
