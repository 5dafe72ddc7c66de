// Bootstrap standard errors of the survival estimates of one sample: the
// routine that the estimate operation calls, and the pieces it is built from
// (drawing a resample, relating its Turnbull intervals to the sample's,
// refitting the NPMLE on it, carrying its masses back, keeping the
// percentile bounds).
#pragma once
#include <cstdint>

#include "estimation/bootstrap_passes.h"
#include "estimation/npmle_internal.h"

// Bootstrap variances (and percentile bounds) of S_j for a sample whose NPMLE
// converged: B = bootstrap_resamples resamples of the N frequency units with
// replacement, each refitted on its own Turnbull intervals. Writes
// boot_succeeded, boot_var and boot_extra1/2 of `est`. 0; -1 when m or N is
// 0; 1 when an argument is missing, B < 0 (after a note), no resample
// succeeded, or after MSG_NPMLE_NO_MEMORY. The sample-row table's
// frequencies are the sample's own again on return.
int bootstrap_standard_errors(NpmleWorkArea* work, SampleContext* context, RowTable* cell, RowTable* intervals,
                              SampleEstimate* est);

// Resamples run as one job: their S_j are kept until the job's end, in
// at most the batch bytes (32 MiB), but never fewer than 64 resamples (or B).
int32_t bootstrap_batch_size(int32_t resamples, int32_t m);
// Sets the batch bytes (0: the default again). Tests use it to run a small
// sample's resamples in several jobs.
void bootstrap_set_batch_bytes(int64_t bytes);
// Sets the memory the bootstrap takes there to be when it weighs its need
// up front (0: the machine's, memory_there_is(), again). Tests use it to
// stand for a machine of little memory.
void bootstrap_set_memory_there_is(double bytes);

// K, the number of values kept at each end for the percentile bounds:
// max(0.025 B, 5) truncated to an integer.
int32_t bootstrap_percentile_count(int32_t resamples);

// One resample of n units: n uniforms U into `uniforms`, then counts[u] =
// how often unit u was drawn, unit floor(U_i n) for each draw i. 0, or 1 when
// the generator's seed is unusable (then nothing is drawn or counted).
int bootstrap_draw_counts(RngState* rng, int64_t n, double* uniforms, int64_t* counts);
// The unit a uniform U in (0, 1) draws among n: floor(U n), clamped to n - 1
// against the product's rounding for very large n.
inline int64_t bootstrap_drawn_unit(double U, int64_t n) {
  const auto unit = static_cast<int64_t>(U * static_cast<double>(n));
  return unit < n - 1 ? unit : n - 1;
}

// Relates the resample's intervals (m_res, ascending) to the sample's (m,
// ascending) in one joint walk: last[k] is the last sample interval that lies
// inside resample interval k (m - 1 when the sample intervals ran out before
// one was found), beyond[k] is 1 when interval k reaches past that sample
// interval's right end.
void bootstrap_relate_intervals(const double* res_left, const double* res_right, int32_t m_res, const double* left,
                                const double* right, int32_t m, int32_t* last, uint8_t* beyond);

// Carries the resample's masses p_res back onto the sample's intervals: the
// mass of k goes to last[k], or to the next resample interval's last[] when
// beyond[k] is 1 (interval k ends past the sample interval, so its mass lies
// after it). Then F_j = min(max(F_{j-1} + P_j, 0), 1) and S_j = 1 - F_j.
void bootstrap_carry_back(const double* p_res, const int32_t* last, const uint8_t* beyond, int32_t m_res, int32_t m,
                          double* P, double* F, double* S);

// Work vectors of the refit, grown from the instance pool as resamples need.
struct BootRefitVectors {
  int32_t capacity;   // intervals the vectors hold
  double* p;          // current p' (capacity)
  double* prev;       // p' before the last step
  double* tree;       // sum tree of p' (2 capacity)
  double* expect;     // E_k of the last EM pass
  double* g;          // ICM: first derivatives, then Newton targets, then pooled values (capacity - 1)
  double* h;          // ICM: second derivatives, then weights, then pooled weights
  double* F_new;      // ICM: isotonic F
  int32_t* len;       // ICM: pooled block lengths
  double* acc;        // the passes' accumulators (kBootPassSlots x 2 capacity)
  BootPassPlan plan;  // the index lists of the passes, grown with the rows
};
// Makes the vectors hold m intervals. false after an allocation failure.
[[nodiscard]] bool bootstrap_refit_reserve(NpmleWorkArea* work, BootRefitVectors* v, int32_t m);
void bootstrap_refit_free(NpmleWorkArea* work, BootRefitVectors* v);

// Outcomes of a refit.
inline constexpr int BOOT_REFIT_CONVERGED = 0;  // p' in v->p
inline constexpr int BOOT_REFIT_FAILED = 1;     // singular ICM step or iteration limit (noted)

// The note of a failed refit, kept for the caller to log in resample order
// (id 0: none).
struct BootRefitNote {
  uint32_t id = 0;
  int64_t limit = 0;  // the iteration limit, for MSG_NPMLE_BOOT_ITER_LIMIT
};
void bootstrap_log_refit_note(NpmleWorkArea* work, const BootRefitNote& note);

// Refits the NPMLE over the resample's rows (`rows`: distinct ranges over
// the m_res resample intervals in ascending order, with the resampled
// frequencies) by the estimator's EM / ICM loop without history, Kuhn-Tucker
// check or notes other than its own failures (logged, or kept in *note when
// given). `massless`: some drawn row covers no resample interval, so every
// likelihood is missing. The passes run on the calling thread through index
// lists laid out once for the refit (bootstrap_passes.h) with the results
// of the row-task passes, bit for bit; when there is no memory for the
// lists, through the block passes over the rows, with the same bits.
[[nodiscard]] int bootstrap_refit(NpmleWorkArea* work, const BootRows& rows, int32_t m_res, bool massless,
                                  BootRefitVectors* v, BootRefitNote* note = nullptr);

// Percentile table: one row per sample interval j of 2K + 1 doubles, the K
// smallest resampled S_j in descending order (initially 1.0), the K largest
// in ascending order (initially 0.0), and j. Null after MSG_NPMLE_NO_MEMORY.
RowTable* bootstrap_percentile_table(NpmleWorkArea* work, int32_t m, int32_t K);
// Inserts the resample's S_j (scratch->surv) into every row. 0, or -1 when
// the row store failed.
int bootstrap_percentile_pass(NpmleWorkArea* work, RowTable* table, const SampleEstimate* scratch, int32_t K);
