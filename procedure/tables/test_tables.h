// Writers of the tables of the test of equality of survival. Each returns 0
// after its tables were emitted, or 112 (after raising the step return code
// to at least 112) when there is no test to show (one stratum, one group).
#pragma once
#include <cstdint>

struct ProcState;
struct HomogeneityTest;
struct LevelRecord;

// HomStats, HomCov (unless NODETAIL) and the chi-square test (HomTests,
// HomTests2 or StratifiedTests); writes the p-value into the test record.
int write_homogeneity_tests(ProcState* state);
// TrendScores (unless NODETAIL) and TrendTests.
int write_trend_tests(ProcState* state);

// The levels a test compares: the strata for the strata-only design, else
// the groups.
struct ComparedLevels {
  bool strata;                 // the strata are compared
  int32_t count;               // L: the number of compared levels
  const LevelRecord* records;  // their LevelRecords (L entries)
  const int32_t* numbers;      // their level numbers; negative: no observations, no row
  int32_t first_var;           // index of the first compared variable among the value cells
  int32_t vars;                // number of compared variables
};
ComparedLevels compared_levels(const ProcState* state, const HomogeneityTest* test);
// The level number of level r (r when the procedure keeps no numbers).
int32_t compared_level_number(const ComparedLevels& levels, int32_t r);
