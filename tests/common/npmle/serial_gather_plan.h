// The plan of the accumulator-free passes (estimation/range_gather.h) built
// in one pass over the rows on the calling thread: the row-order plan that
// the parallel builder must reproduce exactly, and a plan for tests that run
// the passes on rows of their own.
#pragma once
#include <cstdint>

#include "estimation/range_gather.h"

namespace npmle_test {

// Counts the node list of every node of the addition tree into
// node_start[k + 1] (2m + 1 values, node_start[0] = 0) and returns the total
// length (rows with 0 <= lo_r <= hi_r < m).
int64_t gather_entries(const int32_t* lo, const int32_t* hi, int64_t rows, int32_t m, int64_t* node_start);
// Lays the plan out in `block` (gather_plan_bytes, 8-byte aligned) and builds
// its index lists, turning the counts of gather_entries into the lists'
// starts. The rows and node_start must stay alive while the plan is used.
void gather_plan_build(GatherPlan* plan, void* block, const int32_t* lo, const int32_t* hi, const double* w,
                       int64_t rows, int32_t m, int64_t entries, int64_t* node_start);

}  // namespace npmle_test
