// Weighted isotonic regression by pool adjacent violators (Ayer et al., 1955;
// Robertson, Wright and Dykstra, 1988, ch. 1). The blocks are scanned upward;
// a block whose value is strictly larger than its right neighbour's is pooled
// with it into the weighted mean (v_a y_a + v_b y_b) / (v_a + v_b) with
// weight v_a + v_b, and the pooled block is checked again against its left
// neighbour before the scan moves on. Ties are not pooled.
//
// Each block carries the number of positions it covers, so expanding the
// blocks back over the positions is exact; matching running sums of weights
// against a tolerance could assign positions to the wrong block.
#include "estimation/pool_adjacent_violators.h"

#include <cassert>

void pava_pool(int n, double* y, double* w, int32_t* len, int* blocks) {
  int top = 0;  // number of finished blocks, kept at the front of the arrays
  for (int k = 0; k < n; ++k) {
    assert(w[k] > 0);  // a weight that is not positive cannot be pooled
    // The next position enters as its own block (shifted left in place).
    y[top] = y[k];
    w[top] = w[k];
    len[top] = 1;
    ++top;
    // Pool while the block to the left is strictly larger.
    while (top >= 2 && y[top - 2] > y[top - 1]) {
      const double v = w[top - 2] + w[top - 1];
      y[top - 2] = (w[top - 2] * y[top - 2] + w[top - 1] * y[top - 1]) / v;
      w[top - 2] = v;
      len[top - 2] += len[top - 1];
      --top;
    }
  }
  *blocks = top;
}

void pava_expand(int blocks, const double* y, const int32_t* len, double* out) {
  int pos = 0;
  for (int b = 0; b < blocks; ++b)
    for (int32_t k = 0; k < len[b]; ++k) out[pos++] = y[b];
}
