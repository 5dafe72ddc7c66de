// Option records of constructed effects (splines, polynomials, lag effects),
// the standardization accumulators of standardized polynomials, and the
// entry points that build, prepare and evaluate constructed effects.
#pragma once
#include <cstdint>

struct ModelDesign;
struct DesignEffect;
struct HostDataSet;
struct HostPool;
struct LevelContext;
struct ConstructedEffect;
struct StatementNode;

// Options of a spline effect (type 3). A split record has its own copy.
struct SplineOptions {
  uint8_t no_end_knots;             // natural cubic form (flag byte 0 bit 0x40)
  uint8_t split;                    // one record per variable and scale
  uint8_t knot_method;              // 1 equal, 2 by scales, 3 list, 4 fractions, 5 percentiles, 6 full vector
  uint8_t basis;                    // 1 B-spline; otherwise truncated power (natural with no_end_knots)
  uint8_t boundary_mode;            // 0 no extra columns, 1 the powers of x, 2 also a constant
  uint8_t repeated_boundary;        // boundary knots repeated at the data edges (flag byte 0 bit 0x01)
  uint8_t per_column_split;         // one record per basis column
  int32_t first_scale, last_scale;  // method 2
  int32_t scale;                    // this record's scale (method 2)
  int32_t knot_count;               // interior knots, or the length of the knot list
  int32_t* knots_per_variable;      // knots placed per member
  int32_t degree;                   // d
  double lower, upper;              // boundary knots (ordinary missing: not given)
  double* knot_list;                // listed knots (methods 3, 4, 6)
  double** knot_vectors;            // per member its knot vector
  int32_t total_knots;              // over all members
  int32_t columns_per_variable;
  double* work;  // 3d + 1 doubles: basis values and de Boor's work
};

// Options of a polynomial effect (type 4), shared by the records of one statement.
struct PolynomialOptions {
  uint8_t single_record;      // one record holds every term
  uint8_t standardize;        // 0 none, 1 centre, 2 scale, 3 centre and scale
  uint8_t label_style;        // 0 powers (x^2), 1 repeated names (x*x)
  uint8_t with_effect_name;   // per-term record names start with the EFFECT name
  uint8_t source;             // centres and scales: 1, 2 the StandardizationSums, 3 own centre and half-range
  int32_t variable_count;     // n
  int32_t* variables;         // continuous indices of the statement's variables
  int32_t degree;             // d
  int32_t max_power;          // largest power of one variable in a term
  int32_t term_count;         // terms kept
  int32_t* terms_per_degree;  // d + 1 counts (index 0 unused)
  int32_t* cumulative;        // terms before each degree
  int32_t* term_offsets;      // term_count + 1 offsets into term_list
  int32_t* term_list;         // each term's variable positions, non-decreasing
  double* centres;            // per variable, or null
  double* scales;             // per variable, or null
  const char* prefix;
  int32_t prefix_length;  // "s_" by default when standardized
  const char* power;
  int32_t power_length;  // "^"
  const char* separator;
  int32_t separator_length;  // "*"
  double* work;              // standardized values of the current observation
};

// Options of a lag effect (type 5).
struct LagOptions {
  int32_t lag;  // k
  int32_t lag_var_count;
  int32_t* lag_vars;       // CLASS indices; their levels define the groups
  int32_t variable;        // CLASS index of the lagged variable
  int32_t time_var;        // CLASS index of the time variable
  int32_t time_levels;     // its level count (prepare)
  int32_t weight_var;      // continuous index, or -1
  uint8_t no_values;       // flag byte 0 bit 0x40
  int32_t current;         // current lag level: -1 unknown, -2 before the first k times
  int32_t group_count[2];  // groups of the table (second: zero weight value)
  int32_t* maps[2];        // groups x time levels: level + 1, 0 empty
  void* trees[2];          // group key -> group number (prepare)
};

// Accumulators of a standardized polynomial's centres and scales.
struct StandardizationSums {
  double* sum1;  // per continuous variable: sum f (x - centre)
  double* sum2;  // per continuous variable: sum f (x - centre)^2
  double frequency_sum;
  double observations;
  double weight_sum;
  int32_t count;       // variables covered
  int32_t* variables;  // their continuous indices
};

// ---- building (statement definitions) -------------------------------------
// Builds the constructed effects of the step's EFFECT statements and the
// design's EFFECT-statement table. 0, or 1 with the design's status raised.
int design_build_constructed_effects(ModelDesign* design, HostDataSet* source);
void design_add_class_variable(HostDataSet* source, ModelDesign* design, int ignored, int32_t* number);
int design_find_class_variable(const ModelDesign* design, int32_t number);
int design_add_continuous_variables(HostDataSet* source, ModelDesign* design, int count, const int32_t* numbers,
                                    int32_t* indices);
int design_has_class_variable(const ModelDesign* design, int count, const int32_t* numbers);
int spline_effect_options(ModelDesign* design, SplineOptions* options, int variable_count,
                          const StatementNode* statement, const char* name, int name_length);
// Number of records (split) or basis columns per variable and scale of a split spline.
int spline_split_columns(const SplineOptions* options, int scale);
// Term tables of a polynomial of n variables: fills terms_per_degree,
// cumulative, term_offsets, term_list and term_count (pool allocations). 0, or 1 when too many terms.
int poly_build_terms(HostPool* pool, PolynomialOptions* options);
// Label of one term into `out` (room for the result); returns its length.
int poly_term_format_label(const ModelDesign* design, const PolynomialOptions* options, int term_length,
                           const int32_t* term, char* out);
void poly_effect_build_labels(ModelDesign* design, ConstructedEffect* effect, const char* name, int name_length);

// ---- preparation and evaluation -------------------------------------------
int prepare_constructed_effects(LevelContext* context);
// 1 when the effect's constructed members can be evaluated for the current
// observation; sets LEVEL_FLAG_* bits in *flags when given.
int check_effect_constructed_parts(LevelContext* context, DesignEffect* effect, int* flags = nullptr);
void label_constructed_effect_levels(LevelContext* context, ConstructedEffect* effect);
void eval_constructed_effect(LevelContext* context, ConstructedEffect* effect);
// A CLASS member's block of columns for `level` into out (a lag effect's
// values); its width.
int lag_class_block(LevelContext* context, int var, int level, double* out);
