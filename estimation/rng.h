// Random numbers of the estimation extension: L'Ecuyer's combined
// multiplicative congruential generator with a Bays-Durham shuffle table
// (ran2 of Numerical Recipes), with a warm-up of 10 steps, the table filled
// from its first entry up, and no upper clamp.
#pragma once
#include <cstdint>

inline constexpr int32_t kRngTableSize = 50;

struct RngState {
  int32_t seed;                  // as given
  int32_t needs_init;            // 1 until the first successful draw
  int32_t table_size;            // 50
  int32_t table[kRngTableSize];  // shuffle table
  int32_t x1;                    // state of the first generator
  int32_t x2;                    // state of the second generator
  int32_t y;                     // last combined output; selects the next table entry
};
static_assert(sizeof(RngState) == 4 * (3 + kRngTableSize + 3));

// Clears the state and stores the seed; the table is filled on the first draw.
void rng_state_init(RngState* state, int32_t seed);
// Writes n uniforms in (0, 1) into out -> 0; 1 when the seed is outside
// 1 .. 2147483398 (nothing written, the state stays uninitialised).
int rng_uniforms(RngState* state, int64_t n, double* out);
// Moves the state on by n draws, as rng_uniforms(state, n, ...) would, without
// writing them -> 0; 1 when the seed is outside 1 .. 2147483398.
int rng_advance(RngState* state, int64_t n);
