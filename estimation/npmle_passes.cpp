// Blocks of the row-task passes (the expected counts of imputation_errors.cpp
// and homogeneity/): a copy of the shared TaskHeader, its vectors after it.
#include <cstring>

#include "estimation/npmle_passes.h"

size_t task_block_bytes(int64_t doubles) { return sizeof(TaskHeader) + static_cast<size_t>(doubles) * sizeof(double); }

void task_block_init(void* block, void* header) {
  auto* h = static_cast<TaskHeader*>(header);
  std::memcpy(block, h, sizeof(TaskHeader));
  ++h->block_counter;
  TaskHeader* b = block_header(block);
  b->vec1 = reinterpret_cast<double*>(static_cast<unsigned char*>(block) + sizeof(TaskHeader));
  b->vec2 = nullptr;
  b->loglike = 0;
}
