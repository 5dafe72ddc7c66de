// Strata as a mixed-radix number: with k STRATA variables of c1 ... ck levels
// there are c1 x ... x ck strata, and the stratum of an observation with
// level indices l1 ... lk is sum over i of l_i x (product of c_j for j > i),
// the last variable varying fastest. Pure functions: no host calls.
#pragma once
#include <cstdint>
#include <span>

// Largest number of strata (and of groups) that the 32-bit tables can index.
inline constexpr int64_t STRATA_LIMIT = 2147483647;

// c1 x ... x ck (1 without variables), or -1 when the product exceeds
// STRATA_LIMIT or a count is negative.
int64_t strata_count(std::span<const int32_t> level_counts);

// The stratum index of the level indices, or -1 when a level lies outside
// 0 .. c_i - 1 (a level the observation does not have).
int64_t stratum_index(std::span<const int32_t> levels, std::span<const int32_t> level_counts);

// The level index of variable j in stratum `index` (its mixed-radix digit).
int32_t stratum_digit(int64_t index, std::span<const int32_t> level_counts, size_t j);
