// The iteration-history table of an NPMLE fit (a vqreport table).
#pragma once
#include "estimation/npmle_internal.h"

struct IterationHistory {
  ReportTable* table;      // null when the table could not be built
  ReportColumn** columns;  // Iter, Prob x m, Loglike, Step
  int32_t m;               // number of Prob columns
};

// Creates "IterationHistory" with its columns; on any failure the table is
// dropped and history->table stays null (estimation goes on without it).
void history_create(NpmleWorkArea* work, int32_t m, IterationHistory* history);
// Appends one row: iteration, p_1..p_m, log-likelihood, step label (3 characters).
void history_record(NpmleWorkArea* work, IterationHistory* history, int64_t iteration, const double* p, double loglike,
                    const char* step);
void history_free_columns(NpmleWorkArea* work, IterationHistory* history);
