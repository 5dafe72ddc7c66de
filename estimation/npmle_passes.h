// Row-task callbacks of the NPMLE passes. Every block starts with a copy of
// the shared TaskHeader; its vectors follow.
#pragma once
#include "estimation/npmle_internal.h"

void task_block_init(void* block, void* header);
void task_block_init_pair(void* block, void* header);

// EM pass: log-likelihood and the addition tree of w / S_i over each row's range.
void map_em_step(void* block, double* const* rows);
void reduce_em_sums(void* master, const void* other);
// ICM pass: log-likelihood and the first and second derivatives with respect to F_k.
void map_icm_derivatives(void* block, double* const* rows);
void reduce_icm_sums(void* master, const void* other);

// Block bytes for a vector area of `doubles` doubles.
size_t task_block_bytes(int64_t doubles);
// The header at the front of a block.
inline TaskHeader* block_header(void* block) { return static_cast<TaskHeader*>(block); }
inline const TaskHeader* block_header(const void* block) { return static_cast<const TaskHeader*>(block); }
