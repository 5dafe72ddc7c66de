// The fold refits of the bandwidth selection. A refit of a sample of 10^5
// rows is many short passes that one or two threads run best, so the folds
// themselves run at once as items of the row store, each on its own copy of
// the sample rows and of the work area (no report, a journal that only
// counts), as many at a time as the threads and a memory budget allow. A
// fold that fails or has anything to say is refitted again, and every fold
// after it, one after another on the instance's own work area, so messages
// and results are those of the serial loop in every case.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "estimation/hazard_folds.h"
#include "estimation/row_fill.h"
#include "estimation/row_pass.h"

namespace {

// Memory the copies of the folds running at once may take, and what a fold
// takes per sample row (its sample rows, row index, Turnbull intervals,
// gather plan and the estimator's vectors, generously).
constexpr double kFoldBudgetBytes = 256.0 * 1024 * 1024;
constexpr double kFoldBytesPerRow = 200;

// Sets the frequencies of `rows` (the sample rows or a copy) to the numbers
// of their units outside fold by_fold[first, end); the units kept.
double set_fold_frequencies(VqRowStore* rs, RowTable* rows, const std::vector<double>& freq,
                            const std::vector<RowFold>& by_fold, size_t first, size_t end) {
  const int64_t n = static_cast<int64_t>(freq.size());
  for (int64_t i = 0; i < n; ++i) rs->row_at(rows, i)[SAMPLE_FREQUENCY] = freq[static_cast<size_t>(i)];
  for (size_t j = first; j < end; ++j)
    rs->row_at(rows, by_fold[j].row)[SAMPLE_FREQUENCY] -= static_cast<double>(by_fold[j].count);
  double kept = 0;
  for (int64_t i = 0; i < n; ++i) kept += rs->row_at(rows, i)[SAMPLE_FREQUENCY];
  return kept;
}

// The NPMLE of the sample rows `rows` (frequencies set): their Turnbull
// intervals, the rows' ranges and the estimator without notes. 0, or 1.
int refit_rows(NpmleWorkArea* w, RowTable* cell, RowTable* rows, double kept, SampleEstimate* out) {
  if (kept < 1) return 1;  // the fold holds every unit: nothing is left to fit
  VqRowStore* rs = w->rowstore;
  RowTable* intervals = build_turnbull_intervals(w, cell, rows);
  if (intervals == nullptr || rs->row_count(intervals) == 0) {
    if (intervals != nullptr) rs->release_table(&intervals);
    return 1;
  }
  SampleContext fold_ctx{nullptr, rows};
  int rc = map_rows_to_intervals(w, cell, intervals, &fold_ctx);
  if (rc == 0) {
    SampleFitOptions quiet;  // no notes; estimates and events stored
    quiet.note_icm_too_few = false;
    quiet.note_outcome = false;
    rc = estimate_npmle(w, &fold_ctx, intervals, out, quiet);
  }
  if (out->history != nullptr && w->report != nullptr) w->report->drop_table(w->factory, &out->history);
  rs->release_table(&intervals);
  if (fold_ctx.index_table != nullptr) rs->release_table(&fold_ctx.index_table);
  return rc == 0 && out->m > 0 && out->hazard_ratio != nullptr ? 0 : 1;
}

// A journal that keeps nothing and counts what it is given.
struct CountingJournal {
  Journal base;
  std::atomic<int> entries{0};
};

CountingJournal* counting(Journal* j) { return reinterpret_cast<CountingJournal*>(j); }

const JournalOps kCountingOps = {
    sizeof(JournalOps),
    [](Journal*) {},
    [](Journal* j, int, const char16_t*, size_t) {
      counting(j)->entries.fetch_add(1, std::memory_order_relaxed);
      return 0;
    },
    [](Journal*, uint32_t, const HostMsgArg*, int, char16_t*, size_t) { return -1; },
    [](Journal* j, int, uint32_t, const HostMsgArg*, int) {
      counting(j)->entries.fetch_add(1, std::memory_order_relaxed);
      return 0;
    },
    [](Journal* j) { return counting(j)->entries.load(std::memory_order_relaxed) > 0 ? 1 : 0; },
    [](Journal*, uint32_t, void*) { return 0; },
    [](Journal*) { return 0; },
};

// One fold running as an item: its work area and journal, its copy of the
// sample rows, and how it ended.
struct FoldTask {
  NpmleWorkArea area;
  CountingJournal journal;
  SampleEstimate* out = nullptr;
  size_t first = 0, end = 0;
  int rc = 1;
};

struct FoldBatch {
  VqRowStore* rs;
  RowTable* sample_rows;
  RowTable* cell;
  const std::vector<double>* freq;
  const std::vector<RowFold>* by_fold;
  FoldTask* tasks;
};

void fold_item(void* arg, int64_t i) {
  auto* b = static_cast<FoldBatch*>(arg);
  FoldTask& t = b->tasks[i];
  VqRowStore* rs = b->rs;
  RowTableDesc d{kSampleRowBytes, kSampleRowBytes, 0, 0, nullptr};
  RowTable* rows = rs->create_table(rs, &d);
  const int64_t n = static_cast<int64_t>(b->freq->size());
  if (rows != nullptr && append_blank_rows(rs, rows, n)) {
    for (int64_t r = 0; r < n; ++r) std::memcpy(rs->row_at(rows, r), rs->row_at(b->sample_rows, r), kSampleRowBytes);
    const double kept = set_fold_frequencies(rs, rows, *b->freq, *b->by_fold, t.first, t.end);
    t.rc = refit_rows(&t.area, b->cell, rows, kept, t.out);
  } else {
    t.rc = 1;
    t.journal.entries.fetch_add(1, std::memory_order_relaxed);  // no memory: said again by the serial refit
  }
  rs->release_table(&rows);
}

// Gives fold f its hazard grid; false after a no-memory message.
bool make_grid(NpmleWorkArea* w, FoldGrid& g, int32_t G, double lower, double upper, double step) {
  g.G = G;
  g.lower = lower;
  g.upper = upper;
  g.step = step;
  g.h = static_cast<double*>(npmle_alloc(w, sizeof(double) * 2 * static_cast<size_t>(G)));
  if (g.h == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return false;
  }
  g.lambda = g.h + G;
  return true;
}

}  // namespace

int refit_folds(NpmleWorkArea* w, SampleContext* ctx, RowTable* cell, const std::vector<double>& freq,
                const std::vector<RowFold>& by_fold, int64_t K, std::vector<SampleEstimate>& folds,
                std::vector<FoldGrid>& grids, int32_t G, double lower, double upper, double step,
                int64_t* failed_fold) {
  VqRowStore* rs = w->rowstore;
  // Where each fold's units start in by_fold.
  std::vector<size_t> start(static_cast<size_t>(K) + 1, by_fold.size());
  for (size_t j = by_fold.size(); j-- > 0;) start[static_cast<size_t>(by_fold[j].fold)] = j;
  for (int64_t f = K; f-- > 0;)
    start[static_cast<size_t>(f)] = std::min(start[static_cast<size_t>(f)], start[static_cast<size_t>(f) + 1]);
  // Folds at once: no more than the threads, nor than the budget holds.
  const double rows = std::max<double>(static_cast<double>(freq.size()), 1.0);
  const auto budget = static_cast<int64_t>(kFoldBudgetBytes / (rows * kFoldBytesPerRow));
  const int64_t at_once = std::clamp<int64_t>(std::min<int64_t>(budget, w->cpu_count), 1, K);
  int64_t f = 0;
  auto cleanup = [&] {
    for (int64_t i = 0; i < static_cast<int64_t>(freq.size()); ++i)
      rs->row_at(ctx->sample_rows, i)[SAMPLE_FREQUENCY] = freq[static_cast<size_t>(i)];
  };
  if (at_once > 1) {
    std::unique_ptr<FoldTask[]> tasks(new (std::nothrow) FoldTask[static_cast<size_t>(at_once)]);
    while (tasks && f < K) {
      const int64_t n = std::min(at_once, K - f);
      for (int64_t i = 0; i < n; ++i) {
        FoldTask& t = tasks[i];
        t.area = *w;
        t.journal.base.ops = &kCountingOps;
        t.journal.entries.store(0, std::memory_order_relaxed);
        t.area.journal = &t.journal.base;
        t.area.self_formatting = 0;
        t.area.report = nullptr;
        t.out = &folds[static_cast<size_t>(f + i)];
        t.first = start[static_cast<size_t>(f + i)];
        t.end = start[static_cast<size_t>(f + i) + 1];
        t.rc = 1;
      }
      FoldBatch batch{rs, ctx->sample_rows, cell, &freq, &by_fold, tasks.get()};
      run_items(rs, n, n, fold_item, &batch);
      // In fold order: a fold that failed or spoke is done again serially,
      // with the folds after it.
      int64_t i = 0;
      for (; i < n; ++i) {
        const FoldTask& t = tasks[i];
        if (t.rc != 0 || t.journal.entries.load(std::memory_order_relaxed) != 0) break;
        if (!make_grid(w, grids[static_cast<size_t>(f + i)], G, lower, upper, step)) {
          cleanup();
          return -1;
        }
      }
      if (i < n) {
        for (int64_t k = i; k < n; ++k) {
          SampleEstimate& e = folds[static_cast<size_t>(f + k)];
          free_sample_estimate_blocks(w, &e);
          e = SampleEstimate{};
        }
        f += i;
        break;
      }
      f += n;
    }
  }
  for (; f < K; ++f) {
    const size_t first = start[static_cast<size_t>(f)], end = start[static_cast<size_t>(f) + 1];
    const double kept = set_fold_frequencies(rs, ctx->sample_rows, freq, by_fold, first, end);
    if (refit_rows(w, cell, ctx->sample_rows, kept, &folds[static_cast<size_t>(f)]) != 0) {
      *failed_fold = f;
      cleanup();
      return 1;
    }
    if (!make_grid(w, grids[static_cast<size_t>(f)], G, lower, upper, step)) {
      cleanup();
      return -1;
    }
  }
  cleanup();
  return 0;
}
