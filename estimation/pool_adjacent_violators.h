// Weighted isotonic regression by pool adjacent violators.
#pragma once
#include <cstdint>

// Pools y (n values, weights w, all positive: checked in debug builds) in place into non-decreasing
// blocks: on return the first `*blocks` entries of y and w hold the block
// values and summed weights and len the number of positions of each block.
void pava_pool(int n, double* y, double* w, int32_t* len, int* blocks);
// Writes the blocks back over the n positions, each block over its own length.
void pava_expand(int blocks, const double* y, const int32_t* len, double* out);
