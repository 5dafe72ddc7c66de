// Unique rows: the log-likelihood, its derivatives and the expectations of a
// sample depend on a row only through its interval range {lo, hi} and its
// frequency w, and are linear in w. Rows with the same range are therefore
// merged into one row with the summed frequency before the estimator
// iterates: a pass then costs O(distinct ranges x log m) in place of
// O(rows x log m). Frequencies are integers below 2^53, so their sums are
// exact whatever the order.
//
// The ranges are grouped by a counting sort on lo and sorted on hi within
// each group (O(n + m + n log(n / m))), which also leaves the unique rows in
// ascending (lo, hi) order: neighbouring rows then touch the same nodes of
// the range trees.
#include "estimation/unique_rows.h"

#include <algorithm>
#include <cmath>

namespace {

struct RangeItem {
  int32_t hi;  // last interval of the range
  int32_t pad;
  double w;    // frequency of the row
};

bool append_row(VqRowStore* rs, RowTable* index, RowTable* freq, int32_t lo, int32_t hi, double w) {
  auto* ix = static_cast<double*>(rs->current_row(index));
  auto* fr = static_cast<double*>(rs->current_row(freq));
  if (ix == nullptr || fr == nullptr) return false;
  ix[0] = lo;
  ix[1] = hi;
  fr[0] = w;
  const int64_t pi = rs->position(index), pf = rs->position(freq);
  return rs->append(freq, pf, pf) == ROWSTORE_OK && rs->append(index, pi, pi) == ROWSTORE_OK;
}

}  // namespace

void release_unique_rows(NpmleWorkArea* w, SampleContext* u) {
  VqRowStore* rs = w->rowstore;
  if (u->index_table != nullptr) rs->release_table(&u->index_table);
  if (u->sample_rows != nullptr) rs->release_table(&u->sample_rows);
}

int build_unique_rows(NpmleWorkArea* w, const SampleContext* sample, int32_t m, SampleContext* u) {
  VqRowStore* rs = w->rowstore;
  *u = SampleContext{nullptr, nullptr};
  const int64_t n = rs->row_count(sample->index_table);
  auto fail = [&](int64_t* offsets, RangeItem* items) {
    npmle_free(w, offsets);
    npmle_free(w, items);
    release_unique_rows(w, u);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  };
  // Counting sort on lo: offsets[lo + 1] counts the usable rows starting at lo.
  auto* offsets = static_cast<int64_t*>(npmle_alloc(w, sizeof(int64_t) * (static_cast<size_t>(m) + 1)));
  auto* items = static_cast<RangeItem*>(npmle_alloc(w, sizeof(RangeItem) * static_cast<size_t>(std::max<int64_t>(n, 1))));
  if (offsets == nullptr || items == nullptr) return fail(offsets, items);
  auto usable = [&](int64_t i, int32_t* lo, int32_t* hi, double* f) {
    const double* ix = rs->row_at(sample->index_table, i);
    const double* sr = rs->row_at(sample->sample_rows, i);
    *f = sr[0];
    if (!(*f >= 1)) return false;
    *lo = static_cast<int32_t>(ix[0]);
    *hi = static_cast<int32_t>(ix[1]);
    return *hi >= *lo && *lo >= 0 && *hi < m;
  };
  for (int64_t i = 0; i < n; ++i) {
    int32_t lo, hi;
    double f;
    if (usable(i, &lo, &hi, &f)) ++offsets[lo + 1];
  }
  for (int32_t j = 0; j < m; ++j) offsets[j + 1] += offsets[j];
  for (int64_t i = 0; i < n; ++i) {
    int32_t lo, hi;
    double f;
    if (usable(i, &lo, &hi, &f)) items[offsets[lo]++] = RangeItem{hi, 0, f};
  }
  // offsets[lo] is now the end of group lo; the group starts at offsets[lo - 1].
  RowTableDesc fd{8, 8, 0, 0, nullptr};
  u->sample_rows = rs->create_table(rs, &fd);
  RowTableDesc id{16, 16, 0, 0, u->sample_rows};
  u->index_table = u->sample_rows ? rs->create_table(rs, &id) : nullptr;
  if (u->index_table == nullptr) return fail(offsets, items);
  int64_t begin = 0;
  for (int32_t lo = 0; lo < m; ++lo) {
    const int64_t end = offsets[lo];
    std::sort(items + begin, items + end, [](const RangeItem& a, const RangeItem& b) { return a.hi < b.hi; });
    for (int64_t k = begin; k < end;) {
      const int32_t hi = items[k].hi;
      double f = 0;
      for (; k < end && items[k].hi == hi; ++k) f += items[k].w;
      if (!append_row(rs, u->index_table, u->sample_rows, lo, hi, f)) return fail(offsets, items);
    }
    begin = end;
  }
  rs->finish(u->sample_rows);
  rs->finish(u->index_table);
  npmle_free(w, offsets);
  npmle_free(w, items);
  return 0;
}
