// L'Ecuyer's combined generator with a Bays-Durham shuffle, after ran2 of
// Numerical Recipes (Press et al., 2nd ed., sec. 7.1). The warm-up steps by
// Schrage's decomposition, within 32-bit signed range; the draws step by
// exact 64-bit products (see draws()). Differences
// from the published form: 10 warm-up steps (not 8), the table filled from
// entry 0 upward, and the draw is not clamped below 1.
#include "estimation/rng.h"

#include <cstring>

namespace {

constexpr int32_t kM1 = 2147483563, kA1 = 40014, kQ1 = 53668, kR1 = 12211;
constexpr int32_t kM2 = 2147483399, kA2 = 40692;
constexpr int32_t kRange = kM1 - 1;                       // 2147483562
constexpr int32_t kDivisor = kRange / kRngTableSize + 1;  // 42949672
constexpr double kScale = 4.656613057391769e-10;          // 1 / 2147483563
constexpr int kWarmUp = 10;

// One Schrage step x = a x mod m.
inline int32_t schrage(int32_t x, int32_t a, int32_t q, int32_t r, int32_t m) {
  int32_t k = x / q;
  x = a * (x - k * q) - k * r;
  if (x < 0) x += m;
  return x;
}

}  // namespace

void rng_state_init(RngState* state, int32_t seed) {
  std::memset(state, 0, sizeof *state);
  state->seed = seed;
  state->needs_init = 1;
  state->table_size = kRngTableSize;
}

namespace {

// Fills the shuffle table on the first draw; false for an unusable seed.
bool ready(RngState* s) {
  if (s->needs_init) {
    if (s->seed < 1 || s->seed > kM2 - 1) return false;
    s->x1 = s->x2 = s->seed;
    for (int i = 0; i < kWarmUp; ++i) s->x1 = schrage(s->x1, kA1, kQ1, kR1, kM1);
    for (int i = 0; i < kRngTableSize; ++i) {
      s->x1 = schrage(s->x1, kA1, kQ1, kR1, kM1);
      s->table[i] = s->x1;
    }
    s->y = s->table[0];
    s->needs_init = 0;
  }
  return true;
}

// A draw: both generators step (x = a x mod m), and the table entry the
// last output selects gives the new output (the entry less the second
// generator's value, plus kRange if not positive) and takes the first
// generator's value.
//
// A draw waits for the last: its output
// picks the table entry of the next. Two changes shorten that wait, with
// every value exactly as above.
// - The generators run two interleaved chains each, stepped by a^2 mod m in
//   64-bit arithmetic (exactly a x mod m, as Schrage's steps are), so their
//   own chains no longer set the pace.
// - Beside each table entry t sits t * kMagic, so the next entry's index,
//   (t - x2, plus kRange if not positive) / kDivisor, is a subtraction, a
//   conditional addition and a shift, without a multiplication: kMagic and
//   kShift divide exactly for every output (see the static_asserts).
constexpr int kShift = 57;
constexpr int64_t kMagic = ((int64_t{1} << kShift) + kDivisor - 1) / kDivisor;
static_assert(kMagic < (int64_t{1} << 32), "(t - x2) * kMagic and its sum with kRange * kMagic fit in 64 bits");
static_assert((kMagic * kDivisor - (int64_t{1} << kShift)) * int64_t{kRange} < (int64_t{1} << kShift),
              "the shift gives y / kDivisor for every y in 1 .. kRange");
constexpr uint64_t kA1Squared = uint64_t{kA1} * kA1 % kM1, kA2Squared = uint64_t{kA2} * kA2 % kM2;

template <bool kWrite>
void draws(RngState* s, int64_t n, double* out) {
  if (n <= 0) return;
  int32_t t[kRngTableSize];
  int64_t scaled[kRngTableSize];
  std::memcpy(t, s->table, sizeof t);
  for (int i = 0; i < kRngTableSize; ++i) scaled[i] = t[i] * kMagic;
  // The generators' values at the next two draws, and at the last one made.
  uint64_t x1a = uint64_t{kA1} * static_cast<uint32_t>(s->x1) % kM1, x1b = x1a * kA1 % kM1;
  uint64_t x2a = uint64_t{kA2} * static_cast<uint32_t>(s->x2) % kM2, x2b = x2a * kA2 % kM2;
  uint64_t last1 = static_cast<uint32_t>(s->x1), last2 = static_cast<uint32_t>(s->x2);
  int32_t y = s->y;
  int64_t j = y / kDivisor;
  auto one = [&](uint64_t x1, uint64_t x2, int64_t i) {
    int64_t next = scaled[j] - static_cast<int64_t>(x2) * kMagic;
    next = next <= 0 ? next + int64_t{kRange} * kMagic : next;
    y = t[j] - static_cast<int32_t>(x2);
    y = y <= 0 ? y + kRange : y;
    t[j] = static_cast<int32_t>(x1);
    scaled[j] = static_cast<int64_t>(x1) * kMagic;
    j = next >> kShift;
    if constexpr (kWrite) out[i] = y * kScale;
  };
  int64_t i = 0;
  for (; i + 2 <= n; i += 2) {
    one(x1a, x2a, i);
    one(x1b, x2b, i + 1);
    last1 = x1b;
    last2 = x2b;
    x1a = x1a * kA1Squared % kM1;
    x1b = x1b * kA1Squared % kM1;
    x2a = x2a * kA2Squared % kM2;
    x2b = x2b * kA2Squared % kM2;
  }
  if (i < n) {
    one(x1a, x2a, i);
    last1 = x1a;
    last2 = x2a;
  }
  s->x1 = static_cast<int32_t>(last1);
  s->x2 = static_cast<int32_t>(last2);
  s->y = y;
  std::memcpy(s->table, t, sizeof t);
}

}  // namespace

int rng_advance(RngState* s, int64_t n) {
  if (!ready(s)) return 1;
  draws<false>(s, n, nullptr);
  return 0;
}

int rng_uniforms(RngState* s, int64_t n, double* out) {
  if (!ready(s)) return 1;
  draws<true>(s, n, out);
  return 0;
}
