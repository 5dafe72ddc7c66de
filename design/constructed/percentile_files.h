// Percentile files of spline knots (one sorted utility file per variable
// that uses percentile knots); see percentile_files.cpp.
#pragma once
#include <cstdint>
#include <vector>

#include "design/constructed/spline_knots.h"

struct HostUtilityFile;
struct LevelContext;

struct PercentileFiles {
  int32_t status = 0;
  int32_t slot_count = 0;
  std::vector<int> variable;            // per slot its continuous variable
  std::vector<int> slots;               // per continuous variable its slot, -1 none
  int* slot_of = nullptr;               // slots.data()
  std::vector<HostUtilityFile*> input;  // per slot
  std::vector<HostUtilityFile*> sorted;
  double observations = 0;  // usable observations
  double frequency_sum = 0;
  int64_t records = 0;
  bool with_frequencies = false;
};

// Reader state of one sorted file (lives on the caller's stack).
struct PercentileSource {
  HostUtilityFile* file;
  int64_t records;
  bool with_frequencies;
};

// Fills `files` and leaves one sorted file per variable; a file or sort
// failure ends the step (1020) after the files are deleted.
void collect_percentile_values(LevelContext* context, PercentileFiles* files);
// The sorted values of continuous variable `continuous` (read == null when it has no file).
SortedValueSource percentile_source(PercentileFiles* files, int continuous, PercentileSource* holder);
// Closes and deletes every file.
void release_percentile_files(PercentileFiles* files);
