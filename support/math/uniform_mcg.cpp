// The multiplicative congruential generator of the seeds:
// seed' = seed · 397204094 mod (2^31 - 1), without a division.
#include <cstdint>

#include "support/math/probability.h"

namespace {
constexpr uint64_t MCG_MODULUS = 2147483647u;  // 2^31 - 1, prime
constexpr uint64_t MCG_MULTIPLIER = 397204094u;
}  // namespace

double uniform_mcg_next(int32_t* seed) {
  int64_t s = *seed;
  // A seed outside 1 .. 2^31 - 2 is first brought into the residues, so the
  // arithmetic below never sees a negative product.
  if (s < 0 || s >= static_cast<int64_t>(MCG_MODULUS)) {
    s %= static_cast<int64_t>(MCG_MODULUS);
    if (s < 0) s += static_cast<int64_t>(MCG_MODULUS);
  }
  // 2^31 ≡ 1 (mod 2^31 - 1): the high part adds to the low 31 bits.
  uint64_t product = static_cast<uint64_t>(s) * MCG_MULTIPLIER;
  uint64_t next = (product >> 31) + (product & MCG_MODULUS);
  if (next >= MCG_MODULUS) next -= MCG_MODULUS;
  *seed = static_cast<int32_t>(next);
  return static_cast<double>(next) / 2147483647.0;
}
