// The EM and ICM passes written literally as row tasks of vqrowstore (one
// map per row, per-block vectors merged by reduce): the reference that the
// tests hold the estimator's accumulator-free passes (range_gather.h) and
// the bootstrap's plain-array passes (bootstrap_passes.h) against, and a
// task that exercises the row store's blocks and merge. Blocks start with
// task_block_init (estimation/npmle_passes.h).
#pragma once

// EM pass: log-likelihood and the addition tree of w / S_i over each row's range.
void map_em_step(void* block, double* const* rows);
void reduce_em_sums(void* master, const void* other);
// ICM pass: log-likelihood and the first and second derivatives with respect to F_k.
void map_icm_derivatives(void* block, double* const* rows);
void reduce_icm_sums(void* master, const void* other);
