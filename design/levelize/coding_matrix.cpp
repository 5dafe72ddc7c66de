// Coding matrices (see coding_matrix.h). Rows before centring, with r the
// reference level and row i the i-th level after ordering:
//   1  effect: row i < r: 1 in column i; row r: all -1; row i > r: 1 in column i-1
//   3  reference: as 1 with row r all 0
//   5  polynomial: x, x^2, ..., x^(n-1), x the raw value (numeric) or (i-m)/m, m = (n-1)/2
//   6  all 0
//   8  ordinal: 1 in columns 0..i-1
//   10 bathtub: c in columns 0..i-1, -c after, c = sqrt(1.5 n / (n^2 - 1))
#include "design/levelize/coding_matrix.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "design/records/design_host.h"
#include "design/levelize/levelize_design.h"
#include "design/levelize/levelize_engine.h"
#include "design/records/missing_test.h"
#include "hostif/message_ids.h"
#include "hostif/missing_value.h"

namespace {

// Relative size below which a column counts as dependent on the earlier ones.
constexpr double DEPENDENT_COLUMN_TOLERANCE = 1e-10;

bool builds_matrix(int32_t code) { return code == 1 || code == 3 || code == 5 || code == 6 || code == 8 || code == 10; }

}  // namespace

void orthonormalise_columns(int rows, int cols, double* a, const std::vector<bool>* skip) {
  auto used = [&](int i) { return skip == nullptr || !(*skip)[i]; };
  for (int j = 0; j < cols; ++j) {
    double original = 0;
    for (int i = 0; i < rows; ++i)
      if (used(i)) original += a[i * cols + j] * a[i * cols + j];
    // Remove the components along the earlier (orthonormal) columns.
    for (int k = 0; k < j; ++k) {
      double dot = 0;
      for (int i = 0; i < rows; ++i)
        if (used(i)) dot += a[i * cols + k] * a[i * cols + j];
      for (int i = 0; i < rows; ++i)
        if (used(i)) a[i * cols + j] -= dot * a[i * cols + k];
    }
    double norm = 0;
    for (int i = 0; i < rows; ++i)
      if (used(i)) norm += a[i * cols + j] * a[i * cols + j];
    const bool dependent = original == 0 || norm <= DEPENDENT_COLUMN_TOLERANCE * DEPENDENT_COLUMN_TOLERANCE * original;
    const double scale = dependent ? 0.0 : 1.0 / std::sqrt(norm);
    for (int i = 0; i < rows; ++i)
      if (used(i)) a[i * cols + j] *= scale;
  }
}

void build_coding_matrix(HostPool* pool, ModelDesign*, DesignVariable* v) {
  const int n = v->level_count;
  v->coding_matrix = nullptr;
  if (!builds_matrix(v->coding) || n < 2) return;
  if (8.0 * n * (n - 1.0) > static_cast<double>(INT_MAX)) {
    host_message(MSGSET_SHARED, MSG_MATRIX_TOO_LARGE);
    host_step_exit(STEP_RC_INTERNAL, 0);
    return;
  }
  const int cols = n - 1;
  auto* m = static_cast<double*>(pool_alloc_block(pool, sizeof(double) * n * cols));
  std::memset(m, 0, sizeof(double) * n * cols);
  const int r = v->reference_level;
  std::vector<bool> missing_row(n, false);
  const bool numeric = v->info == nullptr || v->info->type != HOST_VAR_CHARACTER;
  for (int i = 0; i < n; ++i) {
    double* row = m + static_cast<size_t>(i) * cols;
    switch (v->coding) {
      case 1:
      case 3:
        if (i < r) row[i] = 1;
        else if (i == r) fill_doubles(v->coding == 1 ? -1.0 : 0.0, row, cols);
        else row[i - 1] = 1;
        break;
      case 5: {
        double x;
        if (numeric) {
          x = v->raw[i].number;
        } else {
          double mid = (n - 1) / 2.0;
          x = (n % 2 == 1 && 2 * i == n - 1) ? 0.0 : (i - mid) / mid;
        }
        if (is_missing_value(x)) {
          missing_row[i] = true;
          fill_doubles(ordinary_missing(), row, cols);
        } else if (x != 0) {
          double p = 1;
          for (int k = 0; k < cols; ++k) row[k] = (p *= x);
        }
        break;
      }
      case 8:
        for (int k = 0; k < i && k < cols; ++k) row[k] = 1;
        break;
      case 10: {
        double c = std::sqrt(1.5 * n / (static_cast<double>(n) * n - 1));
        for (int k = 0; k < cols; ++k) row[k] = k < i ? c : -c;
        break;
      }
      default:  // 6: zeros
        break;
    }
  }
  // Centre every column over the rows with values; rows of a missing level stay missing.
  int used = 0;
  for (int i = 0; i < n; ++i) used += missing_row[i] ? 0 : 1;
  for (int k = 0; k < cols && used > 0; ++k) {
    double sum = 0;
    for (int i = 0; i < n; ++i)
      if (!missing_row[i]) sum += m[i * cols + k];
    double mean = sum / used;
    for (int i = 0; i < n; ++i)
      if (!missing_row[i]) m[i * cols + k] -= mean;
  }
  orthonormalise_columns(n, cols, m, &missing_row);
  const double scale = std::sqrt(static_cast<double>(n));
  for (int i = 0; i < n; ++i)
    if (!missing_row[i])
      for (int k = 0; k < cols; ++k) m[i * cols + k] *= scale;
  v->coding_matrix = m;
}
