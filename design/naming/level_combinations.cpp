// The reduced-rank combination table of an effect: the level tuples that its
// columns stand for, crossed digits varying fastest.
#include <cstring>

#include "design/records/design_host.h"
#include "design/naming/column_names.h"
#include "design/records/model_design.h"

int build_level_combinations(ModelDesign* d, HostPool* pool, DesignEffect* e, int32_t*) {
  const int c = e->crossed_count, dn = e->nested_count;
  // A design without an intercept gives the first member of its first effect
  // all its levels as columns (as the column layout does), so the table has
  // a row for every one of those columns.
  const bool full_first = (d->flags & DESIGN_NO_INTERCEPT) && d->effect_count > 0 && e == &d->effects[0];
  auto crossed_radix = [&](int k) {
    const int32_t levels = d->class_vars[e->crossed[k]].level_count;
    return (full_first && k == 0) ? levels : levels - 1;
  };
  int64_t n = 1, m = 1;
  for (int k = 0; k < c; ++k) n *= crossed_radix(k);
  for (int k = 0; k < dn; ++k) m *= d->class_vars[e->nested[k]].level_count;
  e->reduced_combinations = nullptr;
  if (n * m * (c + dn) <= 0) return 0;
  auto* t = static_cast<int32_t*>(host_pool_alloc(pool, sizeof(int32_t) * n * m * (c + dn), HOST_BLOCK_ZEROED));
  if (t == nullptr) return 0;
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = 0; j < n; ++j) {
      int32_t* row = t + (i * n + j) * (c + dn);
      // Crossed digits of j, the last member varying fastest; codings 0, 2
      // and 7 skip the reference level.
      int64_t rest = j;
      for (int k = c - 1; k >= 0; --k) {
        const DesignVariable& v = d->class_vars[e->crossed[k]];
        const int32_t radix = crossed_radix(k);
        const int32_t digit = static_cast<int32_t>(rest % radix);
        rest /= radix;
        const bool skips_reference = !(full_first && k == 0) && (v.coding == 0 || v.coding == 2 || v.coding == 7);
        row[k] = (skips_reference && digit >= v.reference_level) ? digit + 1 : digit;
      }
      rest = i;
      for (int k = dn - 1; k >= 0; --k) {
        const int32_t radix = d->class_vars[e->nested[k]].level_count;
        row[c + k] = static_cast<int32_t>(rest % radix);
        rest /= radix;
      }
    }
  }
  e->reduced_combinations = t;
  return 0;
}
