// The levelization pass: prepares a design and its LevelContext for reading
// one BY group (levels, order, coding, combinations, columns, names).
#pragma once
#include <cstdint>

struct LevelContext;
struct LevelizeEngine;
struct ModelDesign;

// Result codes of levelize_design.
inline constexpr int LEVELIZE_OK = 0;
inline constexpr int LEVELIZE_NO_LEVELS = 1;          // a CLASS variable without levels, or a continuous centre missing
inline constexpr int LEVELIZE_REFERENCE_MISSING = 2;  // a reference level given by value was not found
inline constexpr int LEVELIZE_CONSTRUCTED_FAILED = 6;  // constructed-effect preparation failed
inline constexpr int LEVELIZE_TOO_LARGE = 7;           // the design's column count does not fit 32 bits
inline constexpr int LEVELIZE_READ_FAILED = 8;  // the host refused a row layout (obs_read_status has the step code)

int levelize_design(LevelContext* context);

// Length of a NUL-terminated text, 0 for null.
int c_string_length(const char* text);
// Points each extra variable at the class_levels slot of the first CLASS
// variable that reads the same data-set variable, or null.
void bind_extra_variables_to_class_slots(LevelContext* context);

// The engine's slots over a LevelContext (engine_slots.cpp; the engine calls
// them with itself first).
int obs_hook_call(LevelizeEngine* engine);
int obs_next_forward(LevelizeEngine* engine);
int obs_load_for_levelize(LevelizeEngine* engine, ModelDesign* design);

// Pass-start routines (pass_start_entry) and the engine's rewind slot.
int start_pass_input_cb(LevelContext* context);
int start_pass_alt_source_cb(LevelContext* context);
int forward_engine_read_cb(LevelizeEngine* engine, ModelDesign* design);
