// Iteration history: one row per recorded iteration with the iteration
// number, the current p, the log-likelihood and the step that produced p.
#include "estimation/iteration_history.h"

#include <cstddef>

// Slots in columns follow the order in which the columns are added: Iter at 0, Prob at 1 to m,
// Loglike at m + 1, Step at m + 2. With m = 2 that makes five slots, 0 to 4.
void history_create(NpmleWorkArea* w, int32_t m, IterationHistory* h) {
  h->table = nullptr;
  h->columns = nullptr;
  h->m = m;
  VqReport* r = w->report;
  if (r == nullptr || w->factory == nullptr) return;
  ReportTableRequest req{"IterationHistory",
                         "Iteration History of Probability Estimates Associated with Turnbull Intervals", 1};
  ReportTable* t = r->create_table(w->factory, &req);
  if (t == nullptr) return;
  h->columns = static_cast<ReportColumn**>(npmle_alloc(w, sizeof(ReportColumn*) * (static_cast<size_t>(m) + 3)));
  bool ok = h->columns != nullptr;
  if (ok) {
    ReportColumnRequest iter{"Iter", REPORT_INTEGER, 4};
    ok = (h->columns[0] = r->add_column(t, &iter)) != nullptr;
  }
  // Once ok is false this loop and the later blocks are skipped, so one cleanup below serves every
  // failed step.
  for (int32_t j = 0; ok && j < m; ++j) {
    ReportColumnRequest prob{"Prob", REPORT_DOUBLE, 8};
    ok = (h->columns[1 + j] = r->add_column(t, &prob)) != nullptr;
  }
  if (ok) {
    ReportColumnRequest ll{"Loglike", REPORT_DOUBLE, 8};
    ok = (h->columns[m + 1] = r->add_column(t, &ll)) != nullptr;
  }
  if (ok) {
    ReportColumnRequest step{"Step", REPORT_TEXT, 3};
    ok = (h->columns[m + 2] = r->add_column(t, &step)) != nullptr;
  }
  if (!ok) {
    r->drop_table(w->factory, &t);
    history_free_columns(w, h);
    return;
  }
  // Set last, because history_record takes a non-null table as proof that every column exists.
  h->table = t;
}

void history_record(NpmleWorkArea* w, IterationHistory* h, int64_t iteration, const double* p, double loglike,
                    const char* step) {
  if (h->table == nullptr) return;
  VqReport* r = w->report;
  r->set_value(h->columns[0], &iteration, 1);
  // The probabilities are one run of double columns: one call when the
  // table offers it (thousands of cells per iteration).
  const bool bulk = r->size >= offsetof(VqReport, set_doubles) + sizeof(r->set_doubles) && r->set_doubles != nullptr &&
                    (h->m == 0 || r->set_doubles(h->columns[1], p, h->m) == 0);
  // Also runs when set_doubles returned nonzero, and then rewrites the cells from the first one
  // on. With m = 0 nothing is written here, as columns[1] is then Loglike.
  if (!bulk)
    for (int32_t j = 0; j < h->m; ++j) r->set_value(h->columns[1 + j], &p[j], 1);
  r->set_value(h->columns[h->m + 1], &loglike, 1);
  r->set_text(h->columns[h->m + 2], step, 3);
  r->row_done(h->table);
}

// Frees only the pointer array and leaves h->table set, so no history_record may follow on a built
// table.
void history_free_columns(NpmleWorkArea* w, IterationHistory* h) {
  npmle_free(w, h->columns);
  h->columns = nullptr;
}
