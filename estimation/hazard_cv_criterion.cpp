// The cross-validated log-likelihood of one bandwidth: every fold's refit is
// smoothed on the common grid, then every row is scored on the grid of the
// fold that left it out, in one row pass of vqrowstore.
#include <cmath>
#include <cstring>

#include "estimation/hazard_selection.h"
#include "support/portable/checked_math.h"
#include "support/portable/smoothed_hazard.h"
#include "support/portable/smoothing_kernels.h"

namespace {

// Right ends at or above this are unbounded (DBL_MAX).
constexpr double kUnboundedTime = 1.3407807929942596e154;

struct CvBlock;
typedef void (*CvRowFn)(CvBlock* block, double* row);

// Shared header of the pass, copied into the front of every block.
struct CvPassHeader {
  CvRowFn row_fn;         // per-row scoring (map_cv_loglik)
  const FoldGrid* grids;  // one grid per fold
  int32_t K;              // number of folds
};

struct CvBlock {
  CvPassHeader header;  // copy of the shared header
  double sum;           // sum of weight x score over the block's rows
  int32_t missing;      // 1: a score was missing
};

// Cumulative hazard at `offset` into grid cell k.
double cumulative(const FoldGrid& g, int64_t k, double offset) { return g.lambda[k] + offset * g.h[k]; }

// Log-likelihood contribution of one unit of the row on its fold's grid.
// Rows after a missing score are still scored, to mark those with a finite
// one (CV_SCORED).
void map_cv_loglik(CvBlock* b, double* row) {
  const double weight = row[CV_WEIGHT];
  if (!(weight > 0.0)) return;
  const int64_t fold = static_cast<int64_t>(row[CV_FOLD]);
  if (fold < 0 || fold >= b->header.K) {
    b->missing = 1;
    return;
  }
  const FoldGrid& g = b->header.grids[fold];
  const int64_t k = static_cast<int64_t>(row[CV_CELL]);
  if (g.missing || k < 0 || k >= g.G) {
    b->missing = 1;
    return;
  }
  const double L = cumulative(g, k, row[CV_OFFSET]);
  const int32_t code = static_cast<int32_t>(row[CV_CODE]);
  double score = 0;
  bool ok = true;
  if (code == CENSOR_EXACT) {
    // Density: h(t) S(t).
    ok = g.h[k] > 0.0;
    if (ok) score = std::log(g.h[k]) - L;
  } else if (code == CENSOR_RIGHT) {
    score = -L;
  } else if (code == CENSOR_LEFT) {
    const double S = checked_exp(-L);
    ok = S < 1.0;
    if (ok) score = std::log(1.0 - S);
  } else {
    const int64_t k2 = static_cast<int64_t>(row[CV_CELL2]);
    ok = k2 >= 0 && k2 < g.G;
    if (ok) {
      const double R = cumulative(g, k2, row[CV_OFFSET2]);
      ok = L < R;
      if (ok) score = std::log(checked_exp(-L) - checked_exp(-R));
    }
  }
  if (!ok || !std::isfinite(score)) {
    b->missing = 1;
    return;
  }
  row[CV_SCORED] = 1;
  if (!b->missing) b->sum += weight * score;
}

void copy_task_header(void* block, void* header) { std::memcpy(block, header, sizeof(CvPassHeader)); }

void task_forward_first(void* block, double* const* rows) {
  auto* b = static_cast<CvBlock*>(block);
  b->header.row_fn(b, rows[0]);
}

void reduce_add_unless_missing(void* master, const void* other) {
  auto* a = static_cast<CvBlock*>(master);
  const auto* o = static_cast<const CvBlock*>(other);
  if (a->missing || o->missing) {
    a->missing = 1;
    a->sum = 0;
  } else {
    a->sum += o->sum;
  }
}

// Smoothed hazard of one refit on the grid, and its cumulative hazard at the
// start of every cell (the hazard is taken as constant over a cell).
void fill_fold_grid(FoldGrid* g, const SampleEstimate& e, double upper, double b, const SmoothingKernel& kern,
                    int32_t kernel) {
  g->missing = 1;
  if (e.m <= 0 || e.right_ends == nullptr || e.hazard_ratio == nullptr || g->h == nullptr) return;
  HazardOptions o{};
  o.kernel = kernel;
  o.kernel_fn = kern.kernel_fn;
  o.boundary_coef = kern.boundary_coef;
  o.curve_points = e.m;
  o.centres = e.right_ends;
  o.weights = e.hazard_ratio;
  o.curve_upper = upper;
  // An unbounded last interval is no centre: it cannot fall in any window.
  if (e.m > 0 && e.right_ends[e.m - 1] >= kUnboundedTime) o.curve_points = e.m - 1;
  double Lambda = 0;
  for (int32_t i = 0; i < g->G; ++i) {
    const double t = g->lower + i * g->step;
    const double h = smoothed_hazard_at(t, b, &o);
    if (npmle_is_missing(h) || !std::isfinite(h)) return;
    g->h[i] = h;
    g->lambda[i] = Lambda;
    Lambda += h * g->step;
  }
  g->missing = 0;
}

}  // namespace

double kernel_estimate_at_grid(NpmleWorkArea* w, RowTable* cv_rows, FoldGrid* grids, const SampleEstimate* folds,
                               int32_t K, double b, int32_t kernel, CvTally* tally) {
  CvTally none;
  if (tally == nullptr) tally = &none;
  ++tally->tried;
  ++tally->missing;  // until a criterion is found
  const SmoothingKernel* kern = smoothing_kernel(kernel);
  if (kern == nullptr || cv_rows == nullptr || grids == nullptr || K <= 0) return npmle_missing();
  for (int32_t f = 0; f < K; ++f) {
    FoldGrid& g = grids[f];
    fill_fold_grid(&g, folds[f], g.upper, b, *kern, kernel);
    if (g.missing) {
      ++tally->without_hazard;
      return npmle_missing();
    }
  }
  CvPassHeader header{map_cv_loglik, grids, K};
  RowTable* tables[1] = {cv_rows};
  RowTask task{};
  task.block_size = static_cast<int32_t>(sizeof(CvBlock));
  task.header = &header;
  task.store = w->rowstore;
  task.tables = tables;
  task.table_count = 1;
  task.init = copy_task_header;
  task.map = task_forward_first;
  task.reduce = reduce_add_unless_missing;
  if (w->rowstore->run_task(w->rowstore, &task) != ROWSTORE_OK || task.result == nullptr) {
    if (task.result != nullptr) w->rowstore->release_result(w->rowstore, &task);
    return npmle_missing();
  }
  const CvBlock* r = static_cast<const CvBlock*>(task.result);
  const double value = r->missing ? npmle_missing() : r->sum;
  w->rowstore->release_result(w->rowstore, &task);
  if (npmle_is_missing(value)) ++tally->without_score;
  else --tally->missing;
  return value;
}

int kernel_cv_objective(double b, double* value, void* context) {
  auto* c = static_cast<CvObjective*>(context);
  const double ll = kernel_estimate_at_grid(c->work, c->cv_rows, c->grids, c->folds, c->K, b, c->kernel, c->tally);
  *value = npmle_is_missing(ll) ? kCvMissingPenalty : -ll;
  return 0;
}
