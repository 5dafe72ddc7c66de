// Observation access: a LevelContext binds one ModelDesign to one input data
// source (DesignInput). Through it the design library reads observations
// (row layouts over the host's row readers), and the procedure's reader turns
// each observation into level indices and values (lookup_observation_levels).
#pragma once
#include <cstdint>

#include "design/records/model_design.h"

struct HostPool;
struct HostRowReader;
struct LevelizeThreads;

// Flag bits of lookup_observation_levels.
inline constexpr int LEVEL_FLAG_BAD_WEIGHT = 0x01;          // weight or frequency missing or not positive
inline constexpr int LEVEL_FLAG_MISSING_LEVEL = 0x02;       // a design value is missing or has no level
inline constexpr int LEVEL_FLAG_MISSING_EXTRA = 0x04;       // an extra value is missing
inline constexpr int LEVEL_FLAG_NO_LEVEL = 0x08;            // a CLASS value has no level
inline constexpr int LEVEL_FLAG_MISSING_CONTINUOUS = 0x10;  // a continuous value is missing
inline constexpr int LEVEL_FLAG_BAD_EFFECT = 0x20;          // an effect value or combination is missing
inline constexpr int LEVEL_FLAG_CONSTRUCTED = 0x40;         // constructed-effect note
// An observation is usable for the design when none of these is set.
inline constexpr int LEVEL_FLAGS_UNUSABLE = 0x27;

// The input data source of a LevelContext (zero-initialised).
struct DesignInput {
  HostDataSet* data_set;            // the input data set, or null
  HostRowReader* formatted_reader;  // row reader of the formatted layout
  HostRowReader* raw_reader;        // row reader of the raw layout
  uint8_t* formatted_row;           // row buffer of the formatted layout
  uint8_t* raw_row;                 // row buffer of the raw layout
  HostPool* pool;                   // pool the design library allocates from for this input
  int32_t read_status;              // 0, or the step return code once the host refused a row layout (reading ends)
};

// Which effects and variables an observation's use depends on.
struct UsageMap {
  char active;        // '1': loops skip entries marked '0'
  char* effects;      // per effect '0'/'1'
  char* constructed;  // per constructed effect
  char* continuous;   // per continuous variable
  char* classes;      // per CLASS variable
};

// The design interface block handed to the crossproduct services.
struct DesignInterfaceBlock {
  int64_t leading;            // 0
  double* responses;          // extra values of the current observation
  int32_t response_count;     // extra_count
  void* usable_extra_values;  // entry: usable_extra_values_cb
  void* usable_weight;        // entry: usable_weight_cb
  void* services[8];          // filled by sscp_register_callbacks
  // Crossproduct settings (design/crossproducts).
  int32_t* column_map;  // per design column its matrix position or -1; null: identity
  int32_t order;        // p, the design columns in the matrix (set by the accumulation)
  void* extra_datum;    // user datum of the usable-extra-values entry
  void* weight_datum;   // user datum of the usable-weight entry
  uint8_t options;      // bit 0 sweep in place; bit 1 tolerance floor
  double tolerance_floor;
  double minimum_weight;  // a weight not above it counts as 0
};

struct LevelContext;
typedef int (*ObsHookFn)(int* counts, void* proc_state, LevelContext* context);
typedef void (*AfterEvaluationFn)(LevelContext* context);
typedef int (*ContextEntryFn)(LevelContext* context);
typedef int (*GetFieldsFn)(LevelContext* context, const char* letters, ...);

// Binding of a design to its input (zero-initialised; one per step).
struct LevelContext {
  DesignInput* input;                       // the input data source
  int32_t extra_count;                      // extra variables
  DesignVariable* extra_vars;               // values wanted with each observation (the TIME variables)
  DesignVariable* weight_vars;              // weight variables, or null
  DesignVariable* freq_var;                 // frequency variable, or null
  DesignVariable* aux_value_var_1;          // optional; counts like an extra value
  DesignVariable* model_value_var;          // optional; counts like a design value
  DesignVariable* aux_value_var_2;          // optional; counts like an extra value
  int32_t weight_count;                     // weight variables (normalised on every pass)
  ModelDesign* design;                      // the design
  LevelizeThreads* threads;                 // threaded levelization, kept across BY groups
  int32_t rows_accumulated;                 // observations accumulated by the crossproduct services
  int32_t max_levels;                       // most levels of any CLASS variable
  int32_t* class_levels;                    // per CLASS variable: the current level, -1 none
  double** value_rows;                      // per CLASS variable a row of values by level, or null
  int32_t** extra_class_slots;              // per extra variable: the class_levels slot reading the same variable
  double* continuous_values;                // per continuous variable
  double* level_work;                       // max_levels doubles
  DesignInterfaceBlock interface_block;     // crossproduct interface
  char** formatted_values;                  // per CLASS variable: its formatted value
  int32_t threaded;                         // non-zero: try worker threads
  uint8_t formatted_mode;                   // non-zero: obs_get_fields uses the formatted layout
  void* pass_start_entry;                   // entry: start a pass
  void* next_obs_entry;                     // entry: make the next observation current
  void* get_fields_entry;                   // entry: obs_get_fields
  ObsHookFn observation_hook;               // optional; never set in this system
  AfterEvaluationFn after_evaluation_hook;  // optional
  // Row layouts (built once per context by obs_layout_buffers).
  int32_t formatted_row_size;  // bytes of the formatted row
  int32_t raw_row_size;        // bytes of the raw row
};

// A character raw value slot of the fetch ("b" letter): buffer and length.
struct RawTextSlot {
  char* buffer;    // the variable's length in bytes
  int64_t length;  // bytes
};
static_assert(sizeof(RawTextSlot) == 16, "raw text slots are 16 bytes");

// ---- routines of the LevelContext ------------------------------------------

// 1 while an observation is current, else 0 (the default next-observation
// routine); 0 at once after a row layout was refused (see obs_read_status).
int obs_read_next(LevelContext* context);
// The same over the spooled copy (designs with DESIGN_ALT_SOURCE).
int obs_read_next_spooled(LevelContext* context);
// Copies fields of the current observation by letter: "z" continuous values,
// "y" extra values, "c" formatted CLASS values, "u" numeric raw CLASS values,
// "b" character raw CLASS values (16-byte slots), "w" weight, "f" frequency.
// One output per letter; a null output skips its field. Returns 1, or 0 when
// the host cannot fetch the observation or a row layout was refused.
int obs_get_fields(LevelContext* context, const char* letters, ...);
// Builds the formatted layout (when asked) and the raw layout, once: 0, or
// the step return code when the host refuses a reader, a column, a layout's
// end or the row buffer (with an ERROR naming the variable of a refused
// column). The refusal is kept: the reading routines read no further, and
// whoever read observations asks obs_read_status before using what it read.
int obs_layout_buffers(LevelContext* context, int formatted);
// 0, or the step return code of a refused row layout of the context's input.
int obs_read_status(const LevelContext* context);

// Turns the current observation into levels and values; LEVEL_FLAG_* bits.
int lookup_observation_levels(LevelContext* context, double* extra_out, double* weight_out, double* frequency_out);
// Where lookup_observation_levels takes an observation's fields and CLASS
// levels from: `fetch` reads the continuous values and the three outputs
// (and whatever `level` needs), `level` gives CLASS variable i's level or -1.
struct ObservationLevelSource {
  void (*fetch)(LevelContext* context, void* datum, double* extra_out, double* weight_out, double* frequency_out);
  int32_t (*level)(LevelContext* context, int i, void* datum);
  void* datum;
};
// lookup_observation_levels with the fields and levels from `source`.
int lookup_observation_levels_from(LevelContext* context, const ObservationLevelSource* source, double* extra_out,
                                   double* weight_out, double* frequency_out);
// The level of CLASS variable i by its formatted value in formatted_values (-1 none).
int32_t level_of_formatted_value(LevelContext* context, int i, void* unused);
// 1 when the observation is usable (flags & 0x27 == 0) with the extras / weight only.
int usable_extra_values_cb(LevelContext* context, double* extra_out);
int usable_weight_cb(LevelContext* context, double* weight_out);

// Weight count in line with the weight table (1 when a table is set without a count; 0 without a table).
inline void level_context_normalise_weights(LevelContext* context) {
  if (context->weight_vars == nullptr) context->weight_count = 0;
  else if (context->weight_count == 0) context->weight_count = 1;
}
