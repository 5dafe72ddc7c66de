// Exponent-field arithmetic on doubles (see float_bits.h).
#include "support/portable/float_bits.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {
constexpr uint64_t EXPONENT_MASK = 0x7FF0000000000000ull;
constexpr int EXPONENT_SHIFT = 52;
constexpr int EXPONENT_FIELD_MAX = 2046;   // largest field of a finite double
constexpr int HALF_EXPONENT_FIELD = 1022;  // field of a magnitude in [0.5, 1)
}  // namespace

double scale_by_power_of_two(double x, int n) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  if ((bits << 1) == 0) return x;  // either zero stays itself
  int field = static_cast<int>((bits & EXPONENT_MASK) >> EXPONENT_SHIFT) + n;
  if (field > EXPONENT_FIELD_MAX) {
    volatile double big = DBL_MAX;  // the product overflows at run time and sets the flag
    return big * big;
  }
  // A field of 0 or below is a subnormal result (or 0): the library's
  // scaling rounds it correctly, where rewriting the field would drop the
  // implicit leading bit.
  if (field <= 0) return std::ldexp(x, n);
  bits = (bits & ~EXPONENT_MASK) | (static_cast<uint64_t>(field) << EXPONENT_SHIFT);
  return std::bit_cast<double>(bits);
}

double split_mantissa_exponent(double x, int* e) {
  uint64_t bits = std::bit_cast<uint64_t>(x);
  if ((bits << 1) == 0) {
    *e = 0;
    return x;
  }
  *e = static_cast<int>((bits & EXPONENT_MASK) >> EXPONENT_SHIFT) - HALF_EXPONENT_FIELD;
  bits = (bits & ~EXPONENT_MASK) | (static_cast<uint64_t>(HALF_EXPONENT_FIELD) << EXPONENT_SHIFT);
  return std::bit_cast<double>(bits);
}
