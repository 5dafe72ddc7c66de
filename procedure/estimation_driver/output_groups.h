// Output groups of the estimation: "NonparametricEstimation" around all
// curves, "Stratum%i" and "Group%i" around each curve's tables, and
// "SurvivalComparisons" around the tests.
#pragma once
#include <cstdint>

struct OutputObjects;
struct HostString;

// Opens a group on the OutputManager. `name_format` is formatted with
// `number` when it holds "%i"; `id` (property 437), `numbered` (286) and
// `id_text` (288, or null) describe the group. The group, or null.
void* open_output_group(const OutputObjects* state, const char* name_format, int32_t number, HostString* label,
                        double id, bool numbered, const char* id_text);
// Closes a group (MSG_RELEASE through its own slot); nothing for null.
void close_output_group(void* group);
// MSG_SET_ATTRIBUTES on the OutputManager: the heading line of `level`.
void set_heading_attributes(const OutputObjects* state, int32_t level, HostString* text);
// MSG_SET_ATTRIBUTES: clears the heading lines from `level` on (442).
void clear_heading_attribute(const OutputObjects* state, int32_t level);
