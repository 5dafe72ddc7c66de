// Running one row pass of a sample through vqrowstore.
#pragma once
#include "estimation/npmle_internal.h"

// Fills the work area's task record for the sample and runs it; the merged
// block is in work->task.result. 0, or -1 when the row store failed.
int run_row_pass(NpmleWorkArea* work, SampleContext* context, int64_t vector_doubles, RowTaskInit init,
                 RowTaskMap map, RowTaskReduce reduce);
// The same for the estimator's EM, ICM and Kuhn-Tucker passes (blocks from
// task_block_init, a vector of `vector_doubles` doubles that merges by
// addition, the log-likelihood or N in the head): vqrowstore merges the
// vectors by columns on all threads.
int run_row_pass_by_columns(NpmleWorkArea* work, SampleContext* context, int64_t vector_doubles, RowTaskMap map);
// Gives the merged block back.
void release_row_pass(NpmleWorkArea* work);
