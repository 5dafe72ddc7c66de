// Value columns of the STRATA and TEST variables: one column per variable,
// bound to its own 256-byte cell, that shows the variable's value in the
// curve's stratum or group.
#pragma once
#include <cstddef>
#include <cstdint>

struct ProcState;
struct ByGroupData;
struct LevelRecord;

// Bytes of one value cell; a longer character value is cut at the cell.
inline constexpr size_t VALUE_CELL_BYTES = 256;

// The cells of one table: STRATA variables first, then TEST variables.
struct ValueCells {
  char* cells;    // (n_strata + n_test) cells of VALUE_CELL_BYTES, from the BY group's pool
  int32_t count;  // number of cells
};

// Allocates the cells (none when there are no STRATA and TEST variables).
ValueCells value_cells_alloc(const ProcState* state);
void value_cells_free(const ByGroupData* state, ValueCells* cells);
// Declares one value column per STRATA and per TEST variable on `data`. The
// header (dynamic variable "StrVarLab") is the variable's label (its name
// when it has none), or its name when `header_is_name`.
void declare_value_columns(const ProcState* state, void* data, const ValueCells& cells, bool header_is_name = false);
// The same for variable `k` alone (STRATA variables first, then TEST).
void declare_value_column(const ProcState* state, void* data, const ValueCells& cells, int32_t k, bool header_is_name);
// Fills the cells with the values of stratum `stratum` and group `group`.
void fill_value_cells(const ProcState* state, const ValueCells& cells, int32_t stratum, int32_t group);

// Copies variable `k` of a LevelRecord into a cell of `cell_bytes` bytes:
// a numeric value as its 8 bytes; a character value blank-filled, cut at the
// cell. Nothing is written for a record or variable that is absent.
void copy_level_value(const LevelRecord* record, int32_t k, char* cell, size_t cell_bytes);
