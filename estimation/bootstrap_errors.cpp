// Bootstrap standard errors of S_j (Efron and Tibshirani, 1993, ch. 6; for
// interval-censored data Sun, 2006, sec. 3.5): B resamples of the sample's
// frequency units drawn with replacement, each refitted by the NPMLE on its
// own Turnbull intervals, its masses carried back onto the sample's
// intervals; the variance of S_j over the resamples that converged. The
// random stream restarts from `bootstrap_seed` for every sample.
//
// Every resample runs whole as one item on the row store's threads. The
// stream is walked in resample order on one thread, which keeps its state at
// each resample's start; a resample draws its own uniforms again from that
// state, so it draws exactly what one loop over the resamples would. Its
// frequencies go into a table of its lane (the sample's rows are only read),
// and its S_j on the sample's intervals is kept until the calling thread
// takes the resamples in order: sums, percentile bounds and notes are then
// the same bit for bit with one thread or many. The sample-row table's
// frequencies are put back before the routine returns all the same.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "estimation/bootstrap_errors.h"
#include "estimation/row_pass.h"
#include "estimation/unique_rows.h"

namespace {

// Working storage of one call, all from the instance pool.
struct BootWork {
  NpmleWorkArea* w;
  double* sum = nullptr;    // sum of S_j over successful resamples (m)
  double* sumsq = nullptr;  // sum of S_j^2 (m)
  double* left = nullptr;   // sample intervals' left ends (m)
  double* right = nullptr;  // sample intervals' right ends (m)
  RowTable* percentiles = nullptr;

  explicit BootWork(NpmleWorkArea* work) : w(work) {}
  ~BootWork() {
    for (double* b : {sum, sumsq, left, right}) npmle_free(w, b);
    if (percentiles != nullptr) w->rowstore->release_table(&percentiles);
  }
};

// Restores, on every path out, the sample's frequencies and the shared
// header that the estimator left for the passes after this one.
struct SampleGuard {
  NpmleWorkArea* w;
  RowTable* sample_rows;
  TaskHeader saved;
  ~SampleGuard() {
    VqRowStore* rs = w->rowstore;
    const int64_t n = rs->row_count(sample_rows);
    for (int64_t i = 0; i < n; ++i) {
      double* sr = rs->row_at(sample_rows, i);
      sr[0] = sr[1] - sr[2];  // cumulative end - start
    }
    w->header = saved;
  }
};

// Outcomes of one resample: refitted, failed before its refit (counted
// out), failed there after the interval builder ran out of memory (the
// caller says so), or out of memory otherwise (the bootstrap stops).
constexpr int kResampleOk = 0, kResampleFailed = 1, kResampleNoted = 2, kNoMemory = -1;

// Resample ranges of the sample's rows: a row with sample range [lo, hi]
// covers resample interval k when lo <= last[k] <= hi; `last` never
// decreases, so these k form the range [a, b]. Built as an index table that
// accompanies the resample's frequencies, then merged into unique ranges.
int resample_rows(NpmleWorkArea* w, SampleContext* ctx, const int32_t* last, int32_t m_res, SampleContext* unique,
                  bool* massless) {
  VqRowStore* rs = w->rowstore;
  RowTableDesc d{16, 16, 0, 0, ctx->sample_rows};
  RowTable* index = rs->create_table(rs, &d);
  if (index == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return -1;
  }
  *massless = false;
  const int64_t n = rs->row_count(ctx->index_table);
  for (int64_t i = 0; i < n; ++i) {
    const double* ix = rs->row_at(ctx->index_table, i);
    const double f = rs->row_at(ctx->sample_rows, i)[0];
    const auto lo = static_cast<int32_t>(ix[0]), hi = static_cast<int32_t>(ix[1]);
    const int32_t a = static_cast<int32_t>(std::lower_bound(last, last + m_res, lo) - last);
    const int32_t b = static_cast<int32_t>(std::upper_bound(last, last + m_res, hi) - last) - 1;
    if (f >= 1 && (hi < lo || b < a)) *massless = true;  // a drawn row with no resample interval
    auto* row = static_cast<double*>(rs->current_row(index));
    if (row == nullptr) {
      rs->release_table(&index);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return -1;
    }
    row[0] = a;
    row[1] = b;
    const int64_t pos = rs->position(index);
    if (rs->append(index, pos, pos) != ROWSTORE_OK) {
      rs->release_table(&index);
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return -1;
    }
  }
  rs->finish(index);
  SampleContext resample{index, ctx->sample_rows};
  const int rc = build_unique_rows(w, &resample, m_res, unique);
  rs->release_table(&index);
  return rc;
}

// What a resample leaves for the caller, who takes the resamples in order.
struct Outcome {
  int status = kResampleFailed;
  int rc = BOOT_REFIT_CONVERGED;  // of the refit, when status is kResampleOk
  BootRefitNote note;             // the refit's note, logged by the caller
};

// One batch of resamples run as a job on the row store's threads. Each
// item is a lane that claims resamples one at a time until none is left, so
// a lane that meets quick refits takes more of them; item 0 first walks the
// random stream for the whole batch.
struct Job {
  NpmleWorkArea* w = nullptr;
  SampleContext* ctx = nullptr;
  RowTable* cell = nullptr;
  int64_t N = 0;
  int32_t m = 0;
  const double* left = nullptr;   // the sample's intervals (m)
  const double* right = nullptr;
  int32_t count = 0;              // resamples of the batch
  RngState* starts = nullptr;     // the stream's state at each resample's start
  Outcome* outcomes = nullptr;
  double* surv = nullptr;         // S_j of each converged resample (count x m)
  std::atomic<int32_t> ready{0};  // resamples whose start state is known
  std::atomic<int32_t> next{0};   // the next resample to claim
};

// The stream's state at the start of every resample of the batch, in
// resample order: each resample takes N draws. A resample waits only for
// its own state, which is known long before most are claimed.
void walk_stream(Job* job) {
  RngState* rng = job->w->rng_boot;
  for (int32_t b = 0; b < job->count; ++b) {
    job->starts[b] = *rng;
    (void)rng_advance(rng, job->N);  // an unusable seed: the resample's own draw fails alike
    job->ready.store(b + 1, std::memory_order_release);
    job->ready.notify_all();
  }
}

// The working storage of a lane, from the instance pool: its own copy of the
// work area (own task record and header; no journal, so nothing is logged
// off the calling thread), the draw counts, the resample's frequency of
// every sample row, and the refit's vectors.
struct Lane {
  NpmleWorkArea area{};
  int64_t* counts = nullptr;   // N
  RowTable* freq = nullptr;    // one double per sample row
  double* carry = nullptr;     // P and F on the sample's intervals (2m)
  double* res_ends = nullptr;  // resample intervals' left then right ends (2 capacity)
  int32_t* last = nullptr;     // where each resample interval sits (capacity)
  uint8_t* beyond = nullptr;
  int32_t capacity = 0;
  BootRefitVectors refit{};
};

bool lane_open(const Job& job, Lane* lane) {
  lane->area = *job.w;
  lane->area.journal = nullptr;
  NpmleWorkArea* w = &lane->area;
  VqRowStore* rs = w->rowstore;
  lane->counts = static_cast<int64_t*>(npmle_alloc(w, sizeof(int64_t) * static_cast<size_t>(job.N)));
  lane->carry = static_cast<double*>(npmle_alloc(w, sizeof(double) * 2 * static_cast<size_t>(job.m)));
  RowTableDesc d{8, 8, 0, 0, nullptr};
  lane->freq = rs->create_table(rs, &d);
  if (lane->counts == nullptr || lane->carry == nullptr || lane->freq == nullptr) return false;
  const int64_t n = rs->row_count(job.ctx->sample_rows);
  for (int64_t i = 0; i < n; ++i) {
    if (rs->current_row(lane->freq) == nullptr) return false;
    const int64_t pos = rs->position(lane->freq);
    if (rs->append(lane->freq, pos, pos) != ROWSTORE_OK) return false;
  }
  rs->finish(lane->freq);
  return true;
}

void lane_close(Lane* lane) {
  NpmleWorkArea* w = &lane->area;
  if (w->pool == nullptr) return;  // never opened
  for (void* b : {static_cast<void*>(lane->counts), static_cast<void*>(lane->carry),
                  static_cast<void*>(lane->res_ends), static_cast<void*>(lane->last),
                  static_cast<void*>(lane->beyond)})
    npmle_free(w, b);
  if (lane->freq != nullptr) w->rowstore->release_table(&lane->freq);
  bootstrap_refit_free(w, &lane->refit);
}

bool lane_reserve(Lane* lane, int32_t m_res) {
  NpmleWorkArea* w = &lane->area;
  if (!bootstrap_refit_reserve(w, &lane->refit, m_res)) return false;
  if (m_res <= lane->capacity) return true;
  npmle_free(w, lane->res_ends);
  npmle_free(w, lane->last);
  npmle_free(w, lane->beyond);
  lane->res_ends = static_cast<double*>(npmle_alloc(w, sizeof(double) * 2 * static_cast<size_t>(m_res)));
  lane->last = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * static_cast<size_t>(m_res)));
  lane->beyond = static_cast<uint8_t*>(npmle_alloc(w, static_cast<size_t>(m_res)));
  lane->capacity = lane->res_ends != nullptr && lane->last != nullptr && lane->beyond != nullptr ? m_res : 0;
  return lane->capacity > 0;
}

// Resample b whole: its draws from its start state, its rows' frequencies,
// its Turnbull intervals and where they sit among the sample's, its ranges,
// the refit and, when it converged, its S_j on the sample's intervals.
void run_resample(const Job& job, Lane* lane, int32_t b) {
  Outcome& o = job.outcomes[b];
  o = Outcome{};
  NpmleWorkArea* w = &lane->area;
  VqRowStore* rs = w->rowstore;
  // N draws with replacement among the N units. A seed the generator
  // cannot use draws nothing: the resample fails rather than repeating one
  // unit N times.
  RngState rng = job.starts[b];
  if (bootstrap_count_draws(&rng, job.N, lane->counts) != 0) return;
  // Each row's resampled frequency: the draws of its units.
  const int64_t n = rs->row_count(job.ctx->sample_rows);
  for (int64_t i = 0; i < n; ++i) {
    const double* sr = rs->row_at(job.ctx->sample_rows, i);
    int64_t f = 0;
    for (auto u = static_cast<int64_t>(sr[2]), end = static_cast<int64_t>(sr[1]); u < end; ++u) f += lane->counts[u];
    rs->row_at(lane->freq, i)[0] = static_cast<double>(f);
  }
  // The resample's Turnbull intervals, from its rows.
  if (rs->row_count(job.cell) == 0) return;
  RowTable* res_intervals = build_turnbull_intervals(w, job.cell, lane->freq);
  if (res_intervals == nullptr) {  // out of memory
    o.status = kResampleNoted;
    return;
  }
  const int64_t m_res64 = rs->row_count(res_intervals);
  if (m_res64 == 0 || m_res64 > (int64_t{1} << 26)) {
    rs->release_table(&res_intervals);
    return;
  }
  const auto m_res = static_cast<int32_t>(m_res64);
  if (!lane_reserve(lane, m_res)) {
    rs->release_table(&res_intervals);
    o.status = kNoMemory;
    return;
  }
  double* rl = lane->res_ends;
  double* rr = lane->res_ends + m_res;
  for (int32_t k = 0; k < m_res; ++k) {
    const double* iv = rs->row_at(res_intervals, k);
    rl[k] = iv[0];
    rr[k] = iv[1];
  }
  rs->release_table(&res_intervals);
  // Where each resample interval sits among the sample's.
  bootstrap_relate_intervals(rl, rr, m_res, job.left, job.right, job.m, lane->last, lane->beyond);
  // The resample's ranges, and its refit over them.
  SampleContext rows{job.ctx->index_table, lane->freq};
  SampleContext unique{};
  bool massless = false;
  if (resample_rows(w, &rows, lane->last, m_res, &unique, &massless) != 0) {
    o.status = kNoMemory;
    return;
  }
  o.rc = bootstrap_refit(w, &unique, m_res, massless, &lane->refit, &o.note);
  release_unique_rows(w, &unique);
  o.status = kResampleOk;
  // The masses back onto the sample's intervals.
  if (o.rc == BOOT_REFIT_CONVERGED)
    bootstrap_carry_back(lane->refit.p, lane->last, lane->beyond, m_res, job.m, lane->carry, lane->carry + job.m,
                         job.surv + static_cast<int64_t>(b) * job.m);
}

void lane_item(void* arg, int64_t k) {
  Job& job = *static_cast<Job*>(arg);
  if (k == 0) walk_stream(&job);
  std::unique_ptr<Lane> lane;
  bool open = false;
  for (;;) {
    const int32_t b = job.next.fetch_add(1, std::memory_order_relaxed);
    if (b >= job.count) break;
    for (int32_t r = job.ready.load(std::memory_order_acquire); r <= b; r = job.ready.load(std::memory_order_acquire))
      job.ready.wait(r, std::memory_order_acquire);
    if (!lane) {
      lane.reset(new (std::nothrow) Lane);
      open = lane != nullptr && lane_open(job, lane.get());
    }
    if (!open) {
      job.outcomes[b] = Outcome{};
      job.outcomes[b].status = kNoMemory;
      continue;
    }
    run_resample(job, lane.get(), b);
  }
  if (lane) lane_close(lane.get());
}

// Resamples per batch: as many as keep their S_j within kBatchBytes (at
// least kMinBatch), so a batch's items rarely wait for the slowest refit.
constexpr int64_t kBatchBytes = int64_t{32} << 20;
constexpr int32_t kMinBatch = 64;

int32_t batch_size(int32_t B, int32_t m) {
  const int64_t fit = kBatchBytes / (static_cast<int64_t>(sizeof(double)) * std::max<int32_t>(m, 1));
  return static_cast<int32_t>(std::min<int64_t>(B, std::max<int64_t>(fit, kMinBatch)));
}

}  // namespace

int bootstrap_standard_errors(NpmleWorkArea* w, SampleContext* ctx, RowTable* cell, RowTable* intervals,
                              SampleEstimate* est) {
  if (w == nullptr || w->settings == nullptr || ctx == nullptr || cell == nullptr || intervals == nullptr ||
      est == nullptr)
    return 1;
  const int32_t m = est->m;
  const int64_t N = w->total_frequency;
  if (m == 0 || N == 0) return -1;
  if (ctx->sample_rows == nullptr || ctx->index_table == nullptr) return 1;
  VqRowStore* rs = w->rowstore;
  if (rs->row_count(intervals) != m) return 1;
  const int32_t B = w->settings->bootstrap_resamples;
  est->boot_succeeded = B;
  if (B < 0) {
    npmle_log_message(w, SEV_NOTE, MSG_NPMLE_NEGATIVE_RESAMPLES);
    return 1;
  }
  const int32_t K = bootstrap_percentile_count(B);

  // Set-up: working storage, a fresh random stream, the percentile table.
  BootWork bw(w);
  SampleGuard guard{w, ctx->sample_rows, w->header};
  auto dbl = [&](int64_t k) { return static_cast<double*>(npmle_alloc(w, sizeof(double) * static_cast<size_t>(k))); };
  bw.sum = dbl(m);
  bw.sumsq = dbl(m);
  bw.left = dbl(m);
  bw.right = dbl(m);
  npmle_free(w, w->rng_boot);
  w->rng_boot = static_cast<RngState*>(npmle_alloc(w, sizeof(RngState)));
  if (!bw.sum || !bw.sumsq || !bw.left || !bw.right || w->rng_boot == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  rng_state_init(w->rng_boot, w->settings->bootstrap_seed);
  bw.percentiles = bootstrap_percentile_table(w, m, K);
  if (bw.percentiles == nullptr) return 1;  // noted
  for (int32_t j = 0; j < m; ++j) {
    const double* iv = rs->row_at(intervals, j);
    bw.left[j] = iv[0];
    bw.right[j] = iv[1];
  }
  SampleEstimate scratch{};  // the resample's S_j, as the percentile pass reads it
  scratch.m = m;

  // The resamples, in batches run on the row store's threads (see Job),
  // then taken in resample order: a refit's note is logged, a failed
  // resample counted and skipped, the others' S_j added.
  int32_t failures = 0;
  const int32_t per = batch_size(B, m);
  auto* starts = static_cast<RngState*>(npmle_alloc(w, sizeof(RngState) * static_cast<size_t>(std::max(per, 1))));
  auto* outcomes = static_cast<Outcome*>(npmle_alloc(w, sizeof(Outcome) * static_cast<size_t>(std::max(per, 1))));
  double* surv = dbl(static_cast<int64_t>(std::max(per, 1)) * m);
  struct BatchGuard {
    NpmleWorkArea* w;
    void* blocks[3];
    ~BatchGuard() {
      for (void* b : blocks) npmle_free(w, b);
    }
  } batch_guard{w, {starts, outcomes, surv}};
  if (starts == nullptr || outcomes == nullptr || surv == nullptr) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  for (int32_t done = 0; done < B; done += per) {
    Job job;
    job.w = w;
    job.ctx = ctx;
    job.cell = cell;
    job.N = N;
    job.m = m;
    job.left = bw.left;
    job.right = bw.right;
    job.count = std::min(per, B - done);
    job.starts = starts;
    job.outcomes = outcomes;
    job.surv = surv;
    const int64_t lanes = std::clamp<int64_t>(w->cpu_count, 1, job.count);
    run_items(rs, lanes, lanes, lane_item, &job);
    for (int32_t k = 0; k < job.count; ++k) {
      const Outcome& o = outcomes[k];
      if (o.status == kNoMemory) {
        npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
        return 1;
      }
      if (o.status != kResampleOk) {
        if (o.status == kResampleNoted) npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
        ++failures;
        continue;
      }
      bootstrap_log_refit_note(w, o.note);
      if (o.rc == BOOT_REFIT_ERROR) {
        npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
        return 1;
      }
      if (o.rc != BOOT_REFIT_CONVERGED) {
        ++failures;
        continue;
      }
      scratch.surv = surv + static_cast<int64_t>(k) * m;
      for (int32_t j = 0; j < m; ++j) {
        bw.sum[j] += scratch.surv[j];
        bw.sumsq[j] += scratch.surv[j] * scratch.surv[j];
      }
      if (bootstrap_percentile_pass(w, bw.percentiles, &scratch, K) != 0) {
        npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
        return 1;
      }
    }
  }

  // Finish: the variance over the B' resamples that succeeded.
  const int32_t Bs = B - failures;
  est->boot_succeeded = Bs;
  if (Bs == 0) return 1;
  double* var = dbl(m);
  double* bounds = dbl(2 * static_cast<int64_t>(m));
  if (var == nullptr || bounds == nullptr) {
    npmle_free(w, var);
    npmle_free(w, bounds);
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  const double Bd = Bs;
  for (int32_t j = 0; j < m; ++j) {
    const double ss = bw.sumsq[j] - bw.sum[j] * bw.sum[j] / Bd;
    var[j] = Bs >= 2 ? ss / (Bd - 1) : ss / Bd;
  }
  for (int32_t j = 0; j < m; ++j) {
    const double* row = rs->row_at(bw.percentiles, j);
    bounds[j] = row[0];                // K-th smallest
    bounds[m + j] = row[K];            // K-th largest
  }
  npmle_free(w, est->boot_var);
  npmle_free(w, est->boot_extra1);
  est->boot_var = var;
  est->boot_extra1 = bounds;
  est->boot_extra2 = bounds + m;
  return 0;
}
