// The refits of the bandwidth selection: the NPMLE of the sample without
// each fold of its frequency units.
#pragma once
#include <cstdint>
#include <vector>

#include "estimation/hazard_selection.h"
#include "estimation/npmle_internal.h"

// The units of one cell row that fall into one fold.
struct RowFold {
  int64_t row;
  int32_t fold;
  int64_t count;
};

// Refits the sample without each of its K folds into folds[f] (`freq`: the
// sample rows' frequencies; `by_fold`: the rows' units grouped by fold, in
// fold order) and gives each fold's grid its G-point hazard block. Several
// folds run at once on the row store's threads when the sample is small
// enough for their copies; every fold's estimate, and every message, is
// that of one fold after another. The sample rows keep their frequencies.
// 0; 1 when a refit failed (the caller reports it; `*failed_fold` names
// the fold); -1 after a no-memory message.
int refit_folds(NpmleWorkArea* work, SampleContext* context, RowTable* cell, const std::vector<double>& freq,
                const std::vector<RowFold>& by_fold, int64_t K, std::vector<SampleEstimate>& folds,
                std::vector<FoldGrid>& grids, int32_t G, double lower, double upper, double step, int64_t* failed_fold);
