// The coding row of one level of a CLASS variable. Codes 0, 2, 4, 7 and 9
// are written directly; the orthogonal and other codes read the variable's
// coding matrix (n columns per row), which levelization built.
#include "design/records/class_level_coding.h"

#include <cmath>
#include <cstring>

#include "design/records/model_design.h"

void code_class_level(const DesignVariable* v, double* row, int k, int n, double a) {
  if (n <= 0) return;
  std::memset(row, 0, sizeof(double) * static_cast<size_t>(n));
  // An unknown level (-1) or one outside the variable has a row of 0; writing
  // at its position would fall outside the row.
  if (k < 0 || k >= v->level_count) return;
  const int r = v->reference_level;
  switch (v->coding) {
    case 0:
    case 2:
      if (k < r) {
        if (k < n) row[k] = a;
      } else if (k == r) {
        if (v->coding == 0)
          for (int j = 0; j < n; ++j) row[j] = -a;
      } else if (k - 1 < n) {
        row[k - 1] = a;
      }
      return;
    case 4: {
      const bool character = v->info != nullptr && v->info->type == HOST_VAR_CHARACTER;
      const double x = character ? k + 1.0 : (v->raw != nullptr ? v->raw[k].number : k + 1.0);
      if (x == 0) return;
      double power = x;
      for (int j = 0; j < n; ++j, power *= x) row[j] = power * a;
      return;
    }
    case 7:
      for (int j = 0; j < k && j < n; ++j) row[j] = a;
      return;
    case 9: {
      const double m = n + 1.0;
      const double c = a * std::sqrt(1.5 * m / (m * m - 1));
      for (int j = 0; j < n; ++j) row[j] = j < k ? c : -c;
      return;
    }
    default:
      // A variable with fewer than two levels has no matrix: its row stays 0.
      if (v->coding_matrix == nullptr || k < 0 || k >= v->level_count) return;
      {
        const int stride = v->level_count - 1;  // the matrix has n - 1 columns per level
        for (int j = 0; j < n && j < stride; ++j) row[j] = v->coding_matrix[static_cast<int64_t>(k) * stride + j] * a;
      }
  }
}
