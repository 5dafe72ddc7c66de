// Unique rows of a sample for the likelihood passes.
#pragma once
#include "estimation/npmle_internal.h"

// Builds, from the rows of `sample` (index table and sample-row table), a
// context whose rows are the distinct interval ranges {lo, hi} in ascending
// order, each with the summed frequency of the sample's rows that cover it
// (one double per row). Rows of frequency below 1 or with an empty range
// are left out, as every pass skips them. 0, or -1 after MSG_NPMLE_NO_MEMORY.
int build_unique_rows(NpmleWorkArea* work, const SampleContext* sample, int32_t m, SampleContext* unique);
// Releases the two tables of a context built by build_unique_rows.
void release_unique_rows(NpmleWorkArea* work, SampleContext* unique);
