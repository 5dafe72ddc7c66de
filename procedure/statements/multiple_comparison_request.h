// The pairwise-comparison request of the TEST statement (DIFF and ADJUST=):
// one per step, made only when one of them is given, read by the survival
// differences. Allocated zero-filled from the parse pool; the procedure
// never frees it (it goes with the pool).
#pragma once
#include <cstdint>

// Adjustment codes (ADJUST=).
inline constexpr int32_t ADJUST_FAMILY = 0;  // Tukey for all pairs, Dunnett for a control
inline constexpr int32_t ADJUST_BON = -1;
inline constexpr int32_t ADJUST_SIDAK = -2;
inline constexpr int32_t ADJUST_SMM = -3;
inline constexpr int32_t ADJUST_SCHEFFE = -4;
inline constexpr int32_t ADJUST_SIMULATE = -5;
// Codes of ADJUST= in the TEST node that map onto a family.
inline constexpr int32_t ADJUST_CODE_TUKEY = -7;
inline constexpr int32_t ADJUST_CODE_DUNNETT = -8;

// Families of comparisons.
inline constexpr int32_t FAMILY_ALL_PAIRS = -1;
inline constexpr int32_t FAMILY_CONTROL = -2;

// Control kinds of DIFF=CONTROL(...).
inline constexpr int32_t CONTROL_NONE = 0;
inline constexpr int32_t CONTROL_FIRST = -1;
inline constexpr int32_t CONTROL_LAST = -2;
inline constexpr int32_t CONTROL_QUOTED = -3;

// Step-down types.
inline constexpr int32_t STEPDOWN_NONE = 0;
inline constexpr int32_t STEPDOWN_FREE = 1;
inline constexpr int32_t STEPDOWN_LOGICAL = 2;

// One quoted control level: the text past its leading blanks, without its
// trailing blanks (points into the parsed statement).
struct ControlLevelText {
  int16_t length;    // bytes of text
  const char* text;  // the level text (not owned, not terminated)
};

struct MultipleComparisonRequest {
  int32_t adjustment;                // ADJUST_FAMILY, ADJUST_BON .. ADJUST_SIMULATE
  int32_t family;                    // FAMILY_ALL_PAIRS or FAMILY_CONTROL
  int32_t control_count;             // number of quoted control levels (1 when one is given)
  int32_t stepdown_type;             // STEPDOWN_NONE, STEPDOWN_FREE, STEPDOWN_LOGICAL
  int32_t stepdown_report;           // STEPDOWN(REPORT): 0 or 1
  int32_t logical_count;             // TYPE=LOGICAL(n); default -1
  int32_t order;                     // ORDER=: 1 ROWS, 0 PVALUE (default)
  int32_t stepdown_maxtime;          // STEPDOWN(MAXTIME=); default 60
  int32_t simulate_report;           // SIMULATE(REPORT): 0 or 1
  int32_t timeinc;                   // SIMULATE(TIMEINC=); default 30
  int32_t control_kind;              // CONTROL_NONE, CONTROL_FIRST, CONTROL_LAST, CONTROL_QUOTED
  int32_t control_index;             // written by the survival differences: the matching level
  int32_t seed;                      // SIMULATE(SEED=); default 0
  double alpha;                      // SIMULATE(ALPHA=); default the procedure's ALPHA
  double acc;                        // SIMULATE(ACC=); default 0.005
  double eps;                        // SIMULATE(EPS=); default 0.01
  double nsamp;                      // SIMULATE(NSAMP=); default 0
  ControlLevelText* control_levels;  // quoted control levels (parse pool), or null
};
