// Bootstrap standard errors of S_j (Efron and Tibshirani, 1993, ch. 6; for
// interval-censored data Sun, 2006, sec. 3.5): B resamples of the sample's
// frequency units drawn with replacement, each refitted by the NPMLE on its
// own Turnbull intervals, its masses carried back onto the sample's
// intervals; the variance of S_j over the resamples that converged. The
// random stream restarts from `bootstrap_seed` for every sample.
//
// Every resample runs whole as one item on the row store's threads. The
// stream is walked in resample order, one thread at a time, keeping its
// state at each resample's start; a resample draws its own uniforms again
// from that state, so it draws exactly what one loop over the resamples
// would. Its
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
#include "estimation/row_columns.h"
#include "estimation/row_pass.h"
#include "hostif/memory_there_is.h"

namespace {

// Working storage of one call: m doubles each from the instance pool, and
// the percentile table, released on every way out.
struct BootWork {
  NpmleWorkArea* w;
  PoolBlock<double> sum;    // sum of S_j over successful resamples
  PoolBlock<double> sumsq;  // sum of S_j^2
  PoolBlock<double> left;   // sample intervals' left ends
  PoolBlock<double> right;  // sample intervals' right ends
  RowTable* percentiles = nullptr;

  BootWork(NpmleWorkArea* work, int32_t m) : w(work), sum(work, m), sumsq(work, m), left(work, m), right(work, m) {}
  BootWork(const BootWork&) = delete;
  BootWork& operator=(const BootWork&) = delete;
  ~BootWork() {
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
      sr[SAMPLE_FREQUENCY] = sr[SAMPLE_UNIT_END] - sr[SAMPLE_UNIT_START];
    }
    w->header = saved;
  }
};

// Outcomes of one resample: refitted, failed before its refit (counted
// out), failed there after the interval builder ran out of memory (the
// caller says so), or out of memory otherwise (the bootstrap stops).
constexpr int kResampleOk = 0, kResampleFailed = 1, kResampleNoted = 2, kNoMemory = -1;

// A drawn row's range as the counting sort keeps it.
struct RangeItem {
  int32_t hi;  // last resample interval of the range
  int32_t pad;
  double w;  // frequency of the row
};

// What a resample leaves for the caller, who takes the resamples in order.
struct Outcome {
  int status = kResampleFailed;
  int rc = BOOT_REFIT_CONVERGED;  // of the refit, when status is kResampleOk
  BootRefitNote note;             // the refit's note, logged by the caller
};

// One batch of resamples run as a job on the row store's threads. Each
// item is a lane that claims resamples one at a time until none is left, so
// a lane that meets quick refits takes more of them. The random stream's
// state at each resample's start is kept before the job, on the calling
// thread (the extension takes no locks): N steps a resample, about 3.5 ns
// each, a few per cent of a resample's refit.
struct Job {
  NpmleWorkArea* w = nullptr;
  SampleContext* ctx = nullptr;
  RowTable* cell = nullptr;
  int64_t N = 0;
  int32_t m = 0;
  const double* left = nullptr;  // the sample's intervals (m)
  const double* right = nullptr;
  int32_t count = 0;           // resamples of the batch
  RngState* starts = nullptr;  // the stream's state at each resample's start
  Outcome* outcomes = nullptr;
  double* surv = nullptr;             // S_j of each converged resample (count x m)
  const int32_t* unit_row = nullptr;  // the sample row of each unit (N), -1 for none
  const int32_t* row_lo = nullptr;    // each sample row's range of sample intervals
  const int32_t* row_hi = nullptr;
  std::atomic<int32_t> next{0};  // the next resample to claim
};

// Keeps the stream's state at the start of each of the job's resamples and
// moves the stream past them: each resample takes N draws. An unusable seed
// leaves the state as it is; the resample's own draw then fails alike.
void keep_starts(Job* job) {
  for (int32_t b = 0; b < job->count; ++b) {
    job->starts[b] = *job->w->rng_boot;
    (void)rng_advance(job->w->rng_boot, job->N);
  }
}

// The working storage of a lane, from the instance pool: its own copy of the
// work area (no journal, so nothing is logged off the calling thread), the
// resample's frequency of every sample row, its ranges, and the refit's
// vectors.
struct Lane {
  NpmleWorkArea area{};
  RowTable* freq = nullptr;     // one double per sample row
  double* carry = nullptr;      // P and F on the sample's intervals (2m)
  double* count = nullptr;      // the resample's frequency of every sample row (n)
  int32_t* first_at = nullptr;  // per sample interval j: the first resample interval k with last[k] >= j (m)
  int32_t* last_at = nullptr;   // and the last with last[k] <= j (m)
  RangeItem* items = nullptr;   // the drawn rows' ranges, grouped by their first interval (n)
  int32_t* lo = nullptr;        // the resample's distinct ranges (n)
  int32_t* hi = nullptr;
  double* w = nullptr;
  double* res_ends = nullptr;  // resample intervals' left then right ends (2 capacity)
  int32_t* last = nullptr;     // where each resample interval sits (capacity)
  uint8_t* beyond = nullptr;
  int64_t* offsets = nullptr;  // group ends by first interval (capacity + 1)
  int32_t capacity = 0;
  BootRefitVectors refit{};
};

bool lane_open(const Job& job, Lane* lane) {
  lane->area = *job.w;
  lane->area.journal = nullptr;
  NpmleWorkArea* w = &lane->area;
  VqRowStore* rs = w->rowstore;
  const int64_t n = rs->row_count(job.ctx->sample_rows);
  const auto rows = static_cast<size_t>(std::max<int64_t>(n, 1));
  lane->carry = static_cast<double*>(npmle_alloc(w, sizeof(double) * 2 * static_cast<size_t>(job.m)));
  lane->items = static_cast<RangeItem*>(npmle_alloc(w, sizeof(RangeItem) * rows));
  lane->lo = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * rows));
  lane->hi = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * rows));
  lane->w = static_cast<double*>(npmle_alloc(w, sizeof(double) * rows));
  lane->count = static_cast<double*>(npmle_alloc(w, sizeof(double) * rows));
  lane->first_at = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * static_cast<size_t>(job.m)));
  lane->last_at = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * static_cast<size_t>(job.m)));
  RowTableDesc d{kFrequencyRowBytes, kFrequencyRowBytes, 0, 0, nullptr};
  lane->freq = rs->create_table(rs, &d);
  if (lane->carry == nullptr || lane->items == nullptr || lane->lo == nullptr || lane->hi == nullptr ||
      lane->w == nullptr || lane->count == nullptr || lane->first_at == nullptr || lane->last_at == nullptr ||
      lane->freq == nullptr)
    return false;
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
  for (void* b :
       {static_cast<void*>(lane->carry), static_cast<void*>(lane->items), static_cast<void*>(lane->lo),
        static_cast<void*>(lane->hi), static_cast<void*>(lane->w), static_cast<void*>(lane->res_ends),
        static_cast<void*>(lane->last), static_cast<void*>(lane->beyond), static_cast<void*>(lane->offsets),
        static_cast<void*>(lane->count), static_cast<void*>(lane->first_at), static_cast<void*>(lane->last_at)})
    npmle_free(w, b);
  if (lane->freq != nullptr) w->rowstore->release_table(&lane->freq);
  bootstrap_refit_free(w, &lane->refit);
}

bool lane_reserve(Lane* lane, int32_t m_res) {
  NpmleWorkArea* w = &lane->area;
  if (!bootstrap_refit_reserve(w, &lane->refit, m_res)) return false;
  if (m_res <= lane->capacity) return true;
  for (void* b : {static_cast<void*>(lane->res_ends), static_cast<void*>(lane->last), static_cast<void*>(lane->beyond),
                  static_cast<void*>(lane->offsets)})
    npmle_free(w, b);
  lane->res_ends = static_cast<double*>(npmle_alloc(w, sizeof(double) * 2 * static_cast<size_t>(m_res)));
  lane->last = static_cast<int32_t*>(npmle_alloc(w, sizeof(int32_t) * static_cast<size_t>(m_res)));
  lane->beyond = static_cast<uint8_t*>(npmle_alloc(w, static_cast<size_t>(m_res)));
  lane->offsets = static_cast<int64_t*>(npmle_alloc(w, sizeof(int64_t) * (static_cast<size_t>(m_res) + 1)));
  lane->capacity =
      lane->res_ends != nullptr && lane->last != nullptr && lane->beyond != nullptr && lane->offsets != nullptr ? m_res
                                                                                                                : 0;
  return lane->capacity > 0;
}

// The resample's rows for its refit: a sample row with range [lo, hi]
// covers resample interval k when lo <= last[k] <= hi; `last` never
// decreases, so these k form the range [a, b]. The drawn rows' ranges are
// merged into distinct ranges in ascending order, each with the summed
// frequency of its rows (integers, so exact in any order), by a counting
// sort on a and a sort on b within each a. `massless`: a drawn row covers no
// resample interval.
BootRows resample_ranges(const Job& job, Lane* lane, int32_t m_res, bool* massless) {
  const int32_t* last = lane->last;
  const int64_t n = lane->area.rowstore->row_count(job.ctx->index_table);
  int64_t* offsets = lane->offsets;
  std::fill(offsets, offsets + m_res + 1, int64_t{0});
  *massless = false;
  // Where each sample interval falls among the last[k], in one walk.
  for (int32_t j = 0, a = 0, b = 0; j < job.m; ++j) {
    while (a < m_res && last[a] < j) ++a;
    while (b < m_res && last[b] <= j) ++b;
    lane->first_at[j] = a;
    lane->last_at[j] = b - 1;
  }
  // The range of drawn row i, or false for a row left out.
  auto range = [&](int64_t i, int32_t* a, int32_t* b, double* f) {
    *f = lane->count[i];
    if (!(*f >= 1)) return false;
    const int32_t lo = job.row_lo[i], hi = job.row_hi[i];
    *a = lo >= 0 && lo < job.m ? lane->first_at[lo]
                               : static_cast<int32_t>(std::lower_bound(last, last + m_res, lo) - last);
    *b = hi >= 0 && hi < job.m ? lane->last_at[hi]
                               : static_cast<int32_t>(std::upper_bound(last, last + m_res, hi) - last) - 1;
    if (hi < lo || *b < *a) {
      *massless = true;
      return false;
    }
    return true;
  };
  int32_t a, b;
  double f;
  for (int64_t i = 0; i < n; ++i)
    if (range(i, &a, &b, &f)) ++offsets[a + 1];
  for (int32_t k = 0; k < m_res; ++k) offsets[k + 1] += offsets[k];
  for (int64_t i = 0; i < n; ++i)
    if (range(i, &a, &b, &f)) lane->items[offsets[a]++] = RangeItem{b, 0, f};
  // offsets[a] is now the end of group a.
  int64_t out = 0, begin = 0;
  for (int32_t lo = 0; lo < m_res; ++lo) {
    const int64_t end = offsets[lo];
    std::sort(lane->items + begin, lane->items + end,
              [](const RangeItem& x, const RangeItem& y) { return x.hi < y.hi; });
    for (int64_t k = begin; k < end;) {
      const int32_t hi = lane->items[k].hi;
      double sum = 0;
      for (; k < end && lane->items[k].hi == hi; ++k) sum += lane->items[k].w;
      lane->lo[out] = lo;
      lane->hi[out] = hi;
      lane->w[out] = sum;
      ++out;
    }
    begin = end;
  }
  return BootRows{out, lane->lo, lane->hi, lane->w};
}

// Resample b whole: its draws from its start state, its rows' frequencies,
// its Turnbull intervals and where they sit among the sample's, its ranges,
// the refit and, when it converged, its S_j on the sample's intervals.
void run_resample(Job& job, Lane* lane, int32_t b) {
  Outcome& o = job.outcomes[b];
  o = Outcome{};
  NpmleWorkArea* w = &lane->area;
  VqRowStore* rs = w->rowstore;
  // Each row's resampled frequency: how many of the N draws with
  // replacement among the N units fell on its units. A seed the generator
  // cannot use draws nothing: the resample fails rather than repeating one
  // unit N times.
  const int64_t n = rs->row_count(job.ctx->sample_rows);
  double* count = lane->count;
  std::fill(count, count + n, 0.0);
  RngState rng = job.starts[b];
  constexpr int64_t kChunk = 1024;
  double U[kChunk];
  for (int64_t u = 0; u < job.N; u += kChunk) {
    const int64_t k = std::min(kChunk, job.N - u);
    if (rng_uniforms(&rng, k, U) != 0) return;
    for (int64_t i = 0; i < k; ++i) {
      const int32_t row = job.unit_row[bootstrap_drawn_unit(U[i], job.N)];
      if (row >= 0) count[row] += 1;
    }
  }
  for (int64_t i = 0; i < n; ++i) rs->row_at(lane->freq, i)[SAMPLE_FREQUENCY] = count[i];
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
    rl[k] = iv[INTERVAL_LEFT];
    rr[k] = iv[INTERVAL_RIGHT];
  }
  rs->release_table(&res_intervals);
  // Where each resample interval sits among the sample's, the resample's
  // ranges, and its refit over them.
  bootstrap_relate_intervals(rl, rr, m_res, job.left, job.right, job.m, lane->last, lane->beyond);
  bool massless = false;
  const BootRows rows = resample_ranges(job, lane, m_res, &massless);
  o.rc = bootstrap_refit(w, rows, m_res, massless, &lane->refit, &o.note);
  o.status = kResampleOk;
  // The masses back onto the sample's intervals.
  if (o.rc == BOOT_REFIT_CONVERGED)
    bootstrap_carry_back(lane->refit.p, lane->last, lane->beyond, m_res, job.m, lane->carry, lane->carry + job.m,
                         job.surv + static_cast<int64_t>(b) * job.m);
}

// A lane of the calling thread for the resamples that a lane of the job
// ran out of memory in: they run again here, one after another, once the
// job's lanes have given their storage back.
struct RetryLane {
  std::unique_ptr<Lane> lane;
  bool open = false;
  ~RetryLane() {
    if (lane) lane_close(lane.get());
  }
  // Resample b again, from the start state its first run kept: the same
  // draws, so the outcome is the one a serial loop would have. The status
  // is kNoMemory when not even this lane could be made.
  void rerun(Job& job, int32_t b) {
    if (!lane) {
      lane.reset(new (std::nothrow) Lane);
      open = lane != nullptr && lane_open(job, lane.get());
    }
    if (!open) {
      job.outcomes[b] = Outcome{};
      job.outcomes[b].status = kNoMemory;
      return;
    }
    run_resample(job, lane.get(), b);
  }
};

bool out_of_memory(const Outcome& o) { return o.status == kNoMemory || o.status == kResampleNoted; }

// A lane that runs out of memory stops there: it gives its storage back to
// the lanes still running and leaves its resample, and those nobody claims
// after it, to the calling thread.
void lane_item(void* arg, int64_t) {
  Job& job = *static_cast<Job*>(arg);
  struct Held {  // closed on every way out
    std::unique_ptr<Lane> lane;
    ~Held() {
      if (lane) lane_close(lane.get());
    }
  } held;
  for (;;) {
    const int32_t b = job.next.fetch_add(1, std::memory_order_relaxed);
    if (b >= job.count) break;
    if (!held.lane) {
      held.lane.reset(new (std::nothrow) Lane);
      if (held.lane == nullptr || !lane_open(job, held.lane.get())) {
        job.outcomes[b] = Outcome{};
        job.outcomes[b].status = kNoMemory;
        break;
      }
    }
    run_resample(job, held.lane.get(), b);
    if (out_of_memory(job.outcomes[b])) break;
  }
}

// Memory the lanes running at once may take, and what a lane takes per
// sample row: its frequency table and counts, its drawn rows' ranges and
// distinct ranges (48 bytes), and the index lists of the refit's passes
// over those (about 150 bytes a range with the 8 to 16 tree nodes a range
// of the benchmarks' samples takes; the refit's vectors grow with the
// intervals, not the rows): 10^6 rows run 10 lanes at most, 10^7 rows 1,
// where one lane per thread could run out of memory that one thread alone
// would not need. A lane without memory for the lists refits through the
// block passes instead, so what a bootstrap needs at the least is a lane
// without them.
constexpr double kLaneBudgetBytes = 2048.0 * 1024 * 1024;
constexpr double kLaneBytesPerRow = 200;
constexpr double kLeastLaneBytesPerRow = 48;

// Resamples per batch: as many as keep their S_j within the batch bytes
// (at least kMinBatch), so the lanes rarely wait for a batch's slowest refit.
constexpr int64_t kBatchBytes = int64_t{32} << 20;
constexpr int32_t kMinBatch = 64;
std::atomic<int64_t> g_batch_bytes{kBatchBytes};
std::atomic<double> g_memory_there_is{0};  // 0: the machine's

// Whether the bootstrap of a sample can have the memory it takes besides
// its lanes' refits: the percentile table (2K + 1 doubles an interval), the
// sample row of every frequency unit, the range of every sample row, a
// batch's S_j, the sums, and one lane without its index lists. When it cannot, it is refused before
// it starts, with what it would need (NBOOT= near 2^31 asks for 0.8 GB an
// interval; FREQ= totals of 10^9 for 4 GB of unit rows), rather than run
// until an allocation fails.
bool bootstrap_fits_in_memory(NpmleWorkArea* w, int32_t B, int32_t K, int32_t m, int64_t N, int64_t rows) {
  const double need = sizeof(double) * static_cast<double>(m) * (2.0 * K + 1 + 4) +
                      sizeof(int32_t) * (static_cast<double>(N) + 2.0 * static_cast<double>(rows)) +
                      sizeof(double) * static_cast<double>(bootstrap_batch_size(B, m)) * m +
                      kLeastLaneBytesPerRow * static_cast<double>(rows);
  const double set = g_memory_there_is.load(std::memory_order_relaxed);
  const double there_is = set > 0 ? set : memory_there_is();
  if (need <= there_is) return true;
  constexpr double kMB = 1024.0 * 1024;
  const HostMsgArg a[5] = {host_arg_int(B), host_arg_int(N), host_arg_int(m),
                           host_arg_int(static_cast<int64_t>(std::ceil(need / kMB))),
                           host_arg_int(static_cast<int64_t>(there_is / kMB))};
  npmle_log_message(w, SEV_ERROR, MSG_NPMLE_BOOT_TOO_LARGE, a, 5);
  return false;
}

}  // namespace

int32_t bootstrap_batch_size(int32_t B, int32_t m) {
  const int64_t fit =
      g_batch_bytes.load(std::memory_order_relaxed) / (static_cast<int64_t>(sizeof(double)) * std::max<int32_t>(m, 1));
  return static_cast<int32_t>(std::min<int64_t>(B, std::max<int64_t>(fit, kMinBatch)));
}

void bootstrap_set_batch_bytes(int64_t bytes) {
  g_batch_bytes.store(bytes > 0 ? bytes : kBatchBytes, std::memory_order_relaxed);
}

void bootstrap_set_memory_there_is(double bytes) {
  g_memory_there_is.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed);
}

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
  if (rs->row_count(ctx->index_table) != rs->row_count(ctx->sample_rows)) return 1;  // not one sample's tables
  if (rs->row_count(intervals) != m) return 1;
  const int32_t B = w->settings->bootstrap_resamples;
  est->boot_succeeded = B;
  if (B < 0) {
    npmle_log_message(w, SEV_NOTE, MSG_NPMLE_NEGATIVE_RESAMPLES);
    return 1;
  }
  const int32_t K = bootstrap_percentile_count(B);
  if (!bootstrap_fits_in_memory(w, B, K, m, N, rs->row_count(ctx->sample_rows))) {
    est->boot_succeeded = 0;
    return 1;  // noted
  }

  // Set-up: working storage, a fresh random stream, the percentile table.
  BootWork bw(w, m);
  SampleGuard guard{w, ctx->sample_rows, w->header};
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
    bw.left.get()[j] = iv[INTERVAL_LEFT];
    bw.right.get()[j] = iv[INTERVAL_RIGHT];
  }
  SampleEstimate scratch{};  // the resample's S_j, as the percentile pass reads it
  scratch.m = m;

  // The resamples, in batches run on the row store's threads (see Job),
  // then taken in resample order: a refit's note is logged, a failed
  // resample counted and skipped, the others' S_j added.
  int32_t failures = 0;
  const int32_t per = bootstrap_batch_size(B, m);
  const size_t batch = static_cast<size_t>(std::max(per, 1));
  PoolBlock<RngState> starts_block(w, batch);
  PoolBlock<Outcome> outcomes_block(w, batch);
  PoolBlock<double> surv_block(w, batch * static_cast<size_t>(m));
  PoolBlock<int32_t> unit_row_block(w, static_cast<size_t>(N));
  const int64_t rows = rs->row_count(ctx->sample_rows);
  PoolBlock<int32_t> range_block(w, 2 * static_cast<size_t>(std::max<int64_t>(rows, 1)));
  RngState* starts = starts_block.get();
  Outcome* outcomes = outcomes_block.get();
  double* surv = surv_block.get();
  int32_t* unit_row = unit_row_block.get();
  int32_t* row_lo = range_block.get();
  if (starts == nullptr || outcomes == nullptr || surv == nullptr || unit_row == nullptr || row_lo == nullptr ||
      rows > int64_t{0x7FFFFFFF}) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  // The sample row of every unit: row i holds units start_i .. end_i - 1.
  std::fill(unit_row, unit_row + N, -1);
  for (int64_t i = 0; i < rows; ++i) {
    const double* sr = rs->row_at(ctx->sample_rows, i);
    const int64_t end = std::min(static_cast<int64_t>(sr[SAMPLE_UNIT_END]), N);
    for (auto u = std::max<int64_t>(static_cast<int64_t>(sr[SAMPLE_UNIT_START]), 0); u < end; ++u)
      unit_row[u] = static_cast<int32_t>(i);
  }
  // Each row's range of sample intervals, read by every resample.
  int32_t* row_hi = row_lo + rows;
  for (int64_t i = 0; i < rows; ++i) {
    const double* ix = rs->row_at(ctx->index_table, i);
    row_lo[i] = static_cast<int32_t>(ix[RANGE_LO]);
    row_hi[i] = static_cast<int32_t>(ix[RANGE_HI]);
  }
  // Lanes at once: no more than the threads, nor than the budget holds.
  const auto lane_budget =
      static_cast<int64_t>(kLaneBudgetBytes / (static_cast<double>(std::max<int64_t>(rows, 1)) * kLaneBytesPerRow));
  for (int64_t done = 0; done < B; done += per) {
    Job job;
    job.w = w;
    job.ctx = ctx;
    job.cell = cell;
    job.N = N;
    job.m = m;
    job.left = bw.left.get();
    job.right = bw.right.get();
    job.count = static_cast<int32_t>(std::min<int64_t>(per, B - done));
    job.starts = starts;
    job.outcomes = outcomes;
    job.surv = surv;
    job.unit_row = unit_row;
    job.row_lo = row_lo;
    job.row_hi = row_hi;
    const int64_t lanes = std::clamp<int64_t>(std::min<int64_t>(w->cpu_count, lane_budget), 1, job.count);
    keep_starts(&job);
    try {
      run_items(rs, lanes, lanes, lane_item, &job);
    } catch (const std::bad_alloc&) {
      // A lane's allocation threw on its thread (handed back here): out of
      // memory like any other of the bootstrap.
      npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
      return 1;
    }
    // Resamples that no lane took (every lane stopped out of memory) wait
    // for the calling thread too.
    for (int32_t k = std::min(job.next.load(std::memory_order_relaxed), job.count); k < job.count; ++k) {
      outcomes[k] = Outcome{};
      outcomes[k].status = kNoMemory;
    }
    RetryLane retry;
    for (int32_t k = 0; k < job.count; ++k) {
      // Out of memory on a lane of the job: the resample again on this
      // thread, with the lanes' storage given back, before it counts.
      if (out_of_memory(outcomes[k])) retry.rerun(job, k);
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
      if (o.rc != BOOT_REFIT_CONVERGED) {
        ++failures;
        continue;
      }
      scratch.surv = surv + static_cast<int64_t>(k) * m;
      for (int32_t j = 0; j < m; ++j) {
        bw.sum.get()[j] += scratch.surv[j];
        bw.sumsq.get()[j] += scratch.surv[j] * scratch.surv[j];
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
  PoolBlock<double> var_block(w, static_cast<size_t>(m));
  PoolBlock<double> bounds_block(w, 2 * static_cast<size_t>(m));
  if (!var_block || !bounds_block) {
    npmle_log_message(w, SEV_ERROR, MSG_NPMLE_NO_MEMORY);
    return 1;
  }
  double* var = var_block.get();
  double* bounds = bounds_block.get();
  const double Bd = Bs;
  const double* sum = bw.sum.get();
  const double* sumsq = bw.sumsq.get();
  for (int32_t j = 0; j < m; ++j) {
    const double ss = sumsq[j] - sum[j] * sum[j] / Bd;
    var[j] = Bs >= 2 ? ss / (Bd - 1) : ss / Bd;
  }
  for (int32_t j = 0; j < m; ++j) {
    const double* row = rs->row_at(bw.percentiles, j);
    bounds[j] = row[0];      // K-th smallest
    bounds[m + j] = row[K];  // K-th largest
  }
  npmle_free(w, est->boot_var);
  npmle_free(w, est->boot_extra1);
  est->boot_var = var_block.release();
  est->boot_extra1 = bounds_block.release();
  est->boot_extra2 = bounds + m;
  return 0;
}
