// The records of a model design: the design itself (`ModelDesign`), one
// variable of it (`DesignVariable`) and one effect (`DesignEffect`). They are
// plain records: the design and every table hanging from it come from a host
// pool and go with it; nothing here owns memory in the C++ sense.
#pragma once
#include <cstdint>

#include "hostif/services/variable_services.h"

struct ConstructedEffect;
struct EffectSpec;
struct UsageMap;
struct StandardizationSums;
struct HostDataSet;

// ---- flag bits -------------------------------------------------------------
// ModelDesign::flags
inline constexpr uint8_t DESIGN_SKIP_NAMING = 0x01;      // column naming is skipped
inline constexpr uint8_t DESIGN_ALT_SOURCE = 0x02;       // observations come through the spooled source
inline constexpr uint8_t DESIGN_KEEP_ORDER_FLAG = 0x04;  // value reordering is not reported
inline constexpr uint8_t DESIGN_NO_EXTRA_FETCH = 0x08;   // extra, weight and frequency are not fetched
inline constexpr uint8_t DESIGN_REDUCED_RANK = 0x10;     // reduced-rank coding; no combination pass
inline constexpr uint8_t DESIGN_RAW_CONTINUOUS = 0x20;   // continuous values are not standardized
inline constexpr uint8_t DESIGN_NO_INTERCEPT = 0x40;     // the design has no intercept
// ModelDesign::flags2
inline constexpr uint8_t DESIGN2_ZERO_WEIGHT_OK = 0x10;  // weight or frequency 0 is accepted
inline constexpr uint8_t DESIGN2_SPLIT_SPLINES = 0x20;   // one constructed effect per spline column
inline constexpr uint8_t DESIGN2_KEEP_MISSING = 0x40;    // observations with missing CLASS levels are kept
inline constexpr uint8_t DESIGN2_NAMES_CHANGED = 0x80;   // a column name was changed to make it unique

// Rules of a reference level before levelization resolves it to an index.
inline constexpr int32_t REFERENCE_FIRST = -1;
inline constexpr int32_t REFERENCE_LAST = -2;      // also "none"
inline constexpr int32_t REFERENCE_BY_VALUE = -3;  // the level whose text is the reference value

// One level's representative raw value (16 bytes; copied into the
// procedure's LevelRecord tables).
struct LevelValue {
  union {
    double number;     // numeric variable: the raw value (the smallest seen, missing first)
    const char* text;  // character variable: a pool copy of the raw value
  };
  int32_t length;    // character variable: bytes of `text`; may be set to the CLASS width rule
  int32_t reserved;  // zero
};
static_assert(sizeof(LevelValue) == 16, "a level's raw record is 16 bytes");

// One entry of a variable table; also used alone (extra, weight and
// frequency entries of a LevelContext), where only `info` is set.
struct DesignVariable {
  HostVarInfo* info;                // host variable information (host_var_info); its number is kept there
  int32_t level_count;              // CLASS: number of levels; continuous: in-use code 0, 1, 2
  char** levels;                    // CLASS: formatted level texts, `formatted_width` bytes each, in level order
  double centre;                    // continuous: centre; single entries: the current observation's value
  double scale;                     // continuous: half-range
  char** sorted_texts;              // CLASS: level texts in compare_key_at order (find_level_number)
  int32_t* sorted_numbers;          // CLASS: the level number of each sorted text
  int32_t formatted_width;          // CLASS: bytes of a formatted value (-1: the format's, 0: 16 before levelization)
  int32_t print_width;              // CLASS: printed width of a level (levelize_design)
  int32_t widest_raw;               // CLASS: longest raw character value of the levels
  int32_t offset;                   // CLASS: sum of the formatted widths of the variables before this one
  int32_t order;                    // order letter (ORDER_*); 'U' until the caller sets it
  int32_t justification_kept;       // non-zero: level texts keep their leading blanks
  int32_t reordered_by_value;       // 1 when 'M' on an unformatted number changed the formatted order
  int32_t width_warned;             // the formatted-width warning was issued
  int32_t width_msg_set;            // message set of the width warning (0: MSGSET_SHARED 14)
  int32_t width_msg_number;         // message number of the width warning
  int32_t coding;                   // coding code 0..10
  int32_t missing_level;            // non-zero: a missing value forms a level
  int32_t multimember;              // member of a multimember constructed effect
  char* reference_value;            // reference level's formatted value (rule -3), NUL-terminated
  int32_t reference_level;          // rule (REFERENCE_*) before levelization, level index after
  int32_t saved_reference;          // the requested rule kept across BY groups
  int32_t keep_reference_position;  // non-zero: the reference level is not moved last
  int32_t descending;               // 0 or 1
  int32_t name_prefix_width;        // -1: not given
  int32_t label_prefix_width;       // -1: not given
  int32_t skip_in_labels;           // non-zero: left out of per-effect labels
  double* coding_matrix;            // n x (n-1) doubles, row-major, or null
  LevelValue* raw;                  // per-level raw records, in level order
};

// One effect of a design.
struct DesignEffect {
  char* name;                         // NUL-terminated display name (owned), null until named
  char* spec_name;                    // the name as the statement wrote it (shared by expanded copies)
  int32_t first_column;               // first design column of the effect
  int32_t column_count;               // number of design columns
  int32_t class_column_count;         // columns of its CLASS part
  int32_t continuous_count;           // continuous members
  int32_t* continuous;                // indices into the continuous table
  int32_t crossed_count;              // crossed CLASS members
  int32_t* crossed;                   // view into `class_members`
  int32_t nested_count;               // nested CLASS members
  int32_t* nested;                    // view into `class_members` after the crossed ones
  int32_t constructed_count;          // constructed members
  int32_t* constructed;               // indices into the constructed-effect table
  int32_t class_count;                // crossed + nested
  int32_t* class_members;             // crossed members followed by nested members (one block)
  int32_t combination_count;          // level combinations present in the data
  int32_t* combinations;              // combination_count rows of class_count levels (crossed, then nested)
  int32_t* reduced_combinations;      // reduced-rank tuple table (column naming)
  int32_t* column_map;                // one row per column (constructed columns, then CLASS levels)
  int32_t column_map_row;             // length of a column-map row
  int32_t merged_count;               // merged CLASS variables
  int32_t* merged;                    // merged CLASS variable list
  int32_t* design_constructed_count;  // &design->constructed_count when it has constructed members
  struct ModelDesign* design;         // back pointer
  uint8_t usable;                     // usable for the current observation (constructed parts)
  EffectSpec* spec;                   // the written effect it came from, or null (the intercept)
};

// Per-effect value of the current observation (16 bytes per effect).
struct EffectLookup {
  double value;         // product of the continuous members' values, or missing
  int32_t combination;  // row of the effect's combination table (-1: no table)
  int32_t reserved;     // zero
};
static_assert(sizeof(EffectLookup) == 16, "per-effect lookup records are 16 bytes");

// Variables a caller adds to a design beyond the data source's lists.
struct DesignUserVariables {
  int32_t continuous_count;  // extra continuous variables
  int32_t class_count;       // extra CLASS variables
  void* continuous_datum;    // user datum of the continuous fill
  void* class_datum;         // user datum of the CLASS fill
  // Fills `entry`'s host variable information; `counter` starts at 0 per table.
  void (*fill)(void* datum, HostDataSet* source, DesignVariable* entry, int32_t* counter);
};

// A model design (allocated zero-filled by the caller; see design_build).
struct ModelDesign {
  int32_t total_columns;                    // design columns (levelize_design)
  uint8_t flags;                            // DESIGN_* bits
  uint8_t flags2;                           // DESIGN2_* bits
  int32_t class_count;                      // CLASS variables
  DesignVariable* class_vars;               // CLASS variable table
  int32_t continuous_count;                 // continuous variables
  DesignVariable* continuous_vars;          // continuous variable table
  DesignVariable* freq_var;                 // frequency variable, or null (then the LevelContext's)
  int32_t constructed_count;                // constructed effects
  uint8_t constructed_built;                // the constructed effects were built (once per design)
  ConstructedEffect* constructed;           // constructed-effect table
  int32_t spec_count;                       // EffectSpec records in the effect list
  int32_t* expansions;                      // design effects per written effect
  int32_t* effect_statements;               // pairs (first ConstructedEffect, count) per EFFECT statement
  int32_t effect_statement_count;           // number of pairs in `effect_statements`
  int32_t effect_count;                     // effects
  DesignEffect* effects;                    // effect table (intercept in slot 0 unless DESIGN_NO_INTERCEPT)
  EffectLookup* effect_lookup;              // per-effect value and combination of the current observation
  int32_t default_order;                    // order letter for new CLASS variables ('M')
  int32_t default_coding;                   // coding for new CLASS variables (0)
  int32_t default_missing;                  // missing-level flag for new CLASS variables (0)
  int32_t default_reference;                // reference rule for new CLASS variables (-2)
  int32_t default_name_prefix;              // name-prefix width (-1: not given; set by the caller)
  int32_t default_label_prefix;             // label-prefix width (-1: not given; set by the caller)
  char label_separator;                     // between the parts of an effect's column labels (blank)
  int32_t default_descending;               // descending default (0)
  char** column_names;                      // one NUL-terminated name per design column
  char** column_labels;                     // one NUL-terminated label per design column
  int32_t longest_name;                     // longest column name
  int32_t longest_label;                    // longest column label
  int32_t class_width_rule;                 // -1 the format's width, 0 16, else the width itself
  int32_t widest_class;                     // widest formatted CLASS width
  int32_t class_width_sum;                  // sum of formatted CLASS widths
  int32_t effect_name_limit;                // longest effect name (20 without a model-statement state)
  UsageMap* usage;                          // usage map, built on demand by lookup_observation_levels
  uint8_t per_effect_naming;                // non-zero: name_effect_columns, effect by effect
  uint8_t unique_names_off;                 // non-zero: column names are not made unique
  uint8_t short_names;                      // non-zero: numbered short names (per-effect naming)
  char* name_prefix;                        // short-name prefix
  int32_t name_prefix_length;               // its field width (0: none)
  char* effect_label_separator;             // label separator of crossed columns (" * ")
  int32_t effect_label_separator_length;    // its length plus one (0: none)
  DesignUserVariables* user_vars;           // extra variables of the caller, or null
  StandardizationSums* standardization[2];  // accumulators of standardized polynomials
  int32_t lag_count;                        // lag table entries
  void* lags;                               // lag table
  uint8_t lag_maps_built;                   // lag group maps are built
  void* proc_state;                         // the caller's state, handed back to hooks
  int32_t status;                           // running maximum of the codes met (4, 112, 1012, 3000)
  double frequency_value;                   // the current observation's frequency (levelization fetch)
  // Table entries the constructed effects added, as they were added: every
  // rebuild puts them back after the listed and extra variables, where the
  // constructed effects' indices expect them.
  int32_t constructed_class_added;              // CLASS entries
  DesignVariable* constructed_class_vars;       // their records
  int32_t constructed_continuous_added;         // continuous entries
  DesignVariable* constructed_continuous_vars;  // their records
};

// Raises the design's status to at least `code`.
inline void design_raise_status(ModelDesign* design, int32_t code) {
  if (design->status < code) design->status = code;
}

// ---- design builder --------------------------------------------------------
struct StatementNode;

// Fills the design from the procedure statement's variable lists and the
// effect list of `statement`; see design_build.cpp. 0, or 1 when the
// constructed-effect step failed (the code is in design->status).
int design_build(ModelDesign* design, HostDataSet* source, int continuous_list, int class_list,
                 StatementNode* statement, int effect_list, int no_intercept, int reduced_rank);

// Sets the name of an effect with constructed members from its members.
void effect_build_name(ModelDesign* design, DesignEffect* effect);

// Removes repeats (and -1 values) in place, keeping the first of each; returns the count left.
int int_list_unique(int32_t* values, int count);
