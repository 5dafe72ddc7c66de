// Blocks of the row-task passes. Every block starts with a copy of the
// shared TaskHeader; its vectors follow.
#pragma once
#include "estimation/npmle_internal.h"

void task_block_init(void* block, void* header);

// Block bytes for a vector area of `doubles` doubles.
size_t task_block_bytes(int64_t doubles);
// The header at the front of a block.
inline TaskHeader* block_header(void* block) { return static_cast<TaskHeader*>(block); }
inline const TaskHeader* block_header(const void* block) { return static_cast<const TaskHeader*>(block); }
