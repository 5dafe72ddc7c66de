// Columns of the row tables vqnpmle builds for each sample in vqrowstore.
// Every row is a run of doubles; a table is made with 8 * *_COLUMNS bytes a
// row, and a row is read and written by the names below, never by position.
#pragma once
#include <cstdint>

#include "public/npmle_api.h"

// A cell row: one usable observation filed in its stratum x group cell table
// (and in its pooled table) by the load operation.
enum CellColumn : int32_t {
  CELL_LEFT = 0,    // L': the left end, shifted just inside the interval (-DBL_MAX: unbounded)
  CELL_RIGHT = 1,   // R': the right end, shifted likewise (DBL_MAX: unbounded)
  CELL_WEIGHT = 2,  // the observation's weight as read
  CELL_COLUMN = 3,  // compared column: the group; the stratum in the pooled table of strata
  CELL_CODE = 4,    // CensorCode
  CELL_COLUMNS = 5,
};

// Is the cell row a point observation: an exact row, or one whose ends
// coincide (an interval row with equal times keeps its ends unshifted)?
// Such a row lies in the one Turnbull interval that holds its time.
inline bool is_point_row(const double* cell_row) {
  return cell_row[CELL_CODE] == static_cast<double>(CENSOR_EXACT) || cell_row[CELL_LEFT] == cell_row[CELL_RIGHT];
}

// A sample row: row i of a cell table as the passes count it. The frequency
// comes first: the passes read only it, and the tables that stand in for the
// sample rows in a refit (unique ranges, a resample's draws) hold only it.
enum SampleColumn : int32_t {
  SAMPLE_FREQUENCY = 0,   // units of the row: the integer part of its weight, 0 when it counts none
  SAMPLE_UNIT_END = 1,    // one past the row's last unit
  SAMPLE_UNIT_START = 2,  // the row's first unit (units are numbered 0..N-1 over the sample)
  SAMPLE_COLUMN = 3,      // the cell row's compared column, truncated
  SAMPLE_CODE = 4,        // the cell row's CensorCode, truncated
  SAMPLE_COLUMNS = 5,
};

// A range row: the Turnbull intervals that lie inside row i's observation
// interval, the companion of the sample rows.
enum RangeColumn : int32_t {
  RANGE_LO = 0,  // first interval of the range
  RANGE_HI = 1,  // last interval; below RANGE_LO for a row that covers none
  RANGE_COLUMNS = 2,
};

// A Turnbull interval row, in ascending order.
enum IntervalColumn : int32_t {
  INTERVAL_LEFT = 0,    // left end (-DBL_MAX when unbounded)
  INTERVAL_RIGHT = 1,   // right end (DBL_MAX when unbounded)
  INTERVAL_UNUSED = 2,  // 0
  INTERVAL_COLUMNS = 3,
};

// Bytes of a row of each table.
inline constexpr uint32_t kCellRowBytes = 8 * CELL_COLUMNS;
inline constexpr uint32_t kSampleRowBytes = 8 * SAMPLE_COLUMNS;
inline constexpr uint32_t kRangeRowBytes = 8 * RANGE_COLUMNS;
inline constexpr uint32_t kIntervalRowBytes = 8 * INTERVAL_COLUMNS;
// A stand-in for the sample rows that holds only their frequency.
inline constexpr uint32_t kFrequencyRowBytes = 8;
static_assert(SAMPLE_FREQUENCY == 0, "a frequency-only row reads as a sample row");
