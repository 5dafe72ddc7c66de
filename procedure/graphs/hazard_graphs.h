// The hazard output of a BY group: the bandwidth-selection graphs (when the
// estimation extension chose the bandwidths) and the smoothed hazard curves.
// `write_bandwidth_plots` (step_routines.h) is the step's entry.
#pragma once
#include <cstdint>
#include <string_view>

struct ProcState;
struct NpmleResults;

// The smoothed hazard of every curve on a grid ("KernelSmoothedHazard" data,
// graph "Anls.CENSURV.Graphics.SmoothedHazard") in the group "HazardPlots".
void write_hazard_plots(const ProcState* state, NpmleResults* results);

namespace hazard_graphs {

inline constexpr int32_t kTextCell = 256;  // character cells of the data objects
// A time at or above this is unbounded (the last right end of an open curve).
inline constexpr double kUnboundedTime = 1.3407807929942596e154;

// Copies `text` into a blank-filled cell of kTextCell bytes.
void fill_cell(char* cell, std::string_view text);
// "%6.4g" of v.
std::string_view format_bandwidth(double v, char (&buffer)[32]);
// Declares one column of a data object.
void declare_column(void* data, int32_t type, int32_t length, const void* cell, void* label, const char* name,
                    const char* column_template = nullptr);

}  // namespace hazard_graphs
