// Pieces of the survival differences: the control level and the name and
// label of the adjusted p-value column.
#pragma once
#include <cstdint>

struct ProcState;
struct MultipleComparisonRequest;

// The index of the control level among `levels` compared levels for a
// request against a control (0 for all pairs). A quoted level that matches
// no group issues a warning; the first level then serves.
int32_t find_control_level(const ProcState* state, MultipleComparisonRequest* request, int32_t levels);

// Name and label (message of the common set) of the adjusted column.
struct AdjustedColumn {
  const char* name;
  int32_t label;
};
AdjustedColumn adjusted_column(int32_t adjustment, int32_t family, bool stepdown);
