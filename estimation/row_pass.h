// Running one row pass of a sample through vqrowstore.
#pragma once
#include "estimation/npmle_internal.h"

// Fills the work area's task record for the sample and runs it; the merged
// block is in work->task.result. 0, or -1 when the row store failed.
int run_row_pass(NpmleWorkArea* work, SampleContext* context, int64_t vector_doubles, RowTaskInit init,
                 RowTaskMap map, RowTaskReduce reduce);
// Gives the merged block back.
void release_row_pass(NpmleWorkArea* work);
