// Internal records of vqnpmle: the work area of an instance, the shared task
// header of the row passes, the sample context, and the routines the source
// files of the extension share.
#pragma once
#include <cstdint>

#include "public/npmle_api.h"
#include "estimation/rng.h"
#include "estimation/row_columns.h"
#include "hostif/ext/vqreport.h"
#include "hostif/ext/vqrowstore.h"
#include "hostif/ext/vqsorttree.h"

// The kernel kept by vqextent / vqextver for the whole deliverable.
extern ExtensionKernel* g_npmle_kernel;

inline constexpr int kMessageBufferUnits = 1024;

// Shared task header of every row pass; the init callbacks copy it into the
// front of each block. Pass-specific words follow the common ones.
struct TaskHeader {
  int32_t m;                // number of intervals
  int32_t dim;              // m - 1, or the dimension of the pass
  int32_t block_counter;    // incremented by every init
  int32_t tree_leaves;      // leaves of the range trees (m)
  double* vec1;             // the block's first vector (set per block)
  double* vec2;             // the block's second vector (paired init)
  double loglike;           // log-likelihood accumulator
  const double* prob;       // current probabilities p
  const double* prob_tree;  // range-sum tree over p (2m doubles), read only
  const double* uniforms;   // uniforms of the imputation pass
  VqRowStore* store;        // for the stop request
  int64_t vec_doubles;      // doubles of the block's vector area
  const double* prefix_hi;  // prefix pairs of p (m + 1 doubles each), or null:
  const double* prefix_lo;  //   O(1) range sums where accurate (prefix_sums.h)
  double prefix_bound;      // c of prefix_range_sum
};

// The rows of one sample handed to every pass: the index table first, then
// the sample-row table (row i of both together).
struct SampleContext {
  RowTable* index_table;  // range rows (RangeColumn)
  RowTable* sample_rows;  // sample rows (SampleColumn)
};

struct NpmleWorkArea {
  KernelPool* pool;              // the instance pool
  int32_t cpu_count;             // "host.cpucount" at creation: how many lanes or folds run at once
  uint8_t self_formatting;       // 1: messages are formatted here with a class prefix
  NlsLocale* locale;             // national-language locale object ("en_US")
  NlsTranscoder* transcoder_in;  // the two transcoders of the session encoding
  NlsTranscoder* transcoder_out;
  Journal* journal;                              // the instance's journal
  char16_t message_buffer[kMessageBufferUnits];  // formatting buffer
  int32_t worst_severity;                        // highest severity logged since creation / reset
  NpmleSettings* settings;                       // the instance's settings (set by load)
  VqReport* report;                              // vqreport handle
  ReportFactory* factory;                        // its table factory
  VqSortTree* sorttree;                          // vqsorttree handle
  RngState* rng_impute;                          // imputation, test draws, subsampling
  RngState* rng_boot;                            // bootstrap
  VqRowStore* rowstore;                          // vqrowstore handle
  TaskHeader header;                             // shared task header
  RowTask task;                                  // the row task record
  RowTable* task_tables[2];                      // tables read in step by the current task
  RowTable*** cells;                             // per stratum: array of per-group cell tables
  RowTable** pooled;                             // pooled per-stratum tables
  int32_t pooled_count;                          // entries of `pooled`
  int64_t total_frequency;                       // N of the current sample
  int32_t groups;                                // number of groups
  int32_t strata;                                // number of strata
  uint8_t threads_noted;                         // 1 once the NOTE of threads the system would not start is logged
};

// ---- status -------------------------------------------------------------------
// The result of an internal operation of vqnpmle: 0 success; negative, an
// error already reported in the journal (the caller gives up or goes on to
// the next sample); positive, an outcome the caller handles itself (nothing
// to fit, not converged). The operation slots of NpmleInstance keep plain
// int with the same meaning.
using NpmleStatus = int;

// ---- the instance -------------------------------------------------------------
// A new instance with its operations, pool and journal (the factory's
// instance_create); null when it cannot be made.
NpmleInstance* npmle_instance_create(const NpmleSettings* settings);

// ---- memory (instance pool, zero-filled) ----------------------------------
void* npmle_alloc(NpmleWorkArea* work, size_t bytes);
void npmle_free(NpmleWorkArea* work, void* block);

// One block of `count` T from the instance pool, given back when its owner
// goes out of scope unless released to a record.
template <class T>
class PoolBlock {
 public:
  explicit PoolBlock(NpmleWorkArea* work) : work_(work) {}
  PoolBlock(NpmleWorkArea* work, size_t count) : work_(work) { reset(count); }
  PoolBlock(const PoolBlock&) = delete;
  PoolBlock& operator=(const PoolBlock&) = delete;
  ~PoolBlock() { npmle_free(work_, block_); }
  // Gives back the block held and takes a new one; false when memory runs out.
  bool reset(size_t count) {
    npmle_free(work_, block_);
    block_ = static_cast<T*>(npmle_alloc(work_, sizeof(T) * count));
    return block_ != nullptr;
  }
  T* get() const { return block_; }
  explicit operator bool() const { return block_ != nullptr; }
  // The block, now the caller's to free.
  [[nodiscard]] T* release() {
    T* b = block_;
    block_ = nullptr;
    return b;
  }

 private:
  NpmleWorkArea* work_;
  T* block_ = nullptr;
};

// ---- journal ----------------------------------------------------------------
int npmle_log_message(NpmleWorkArea* work, int severity, uint32_t id, const HostMsgArg* args = nullptr, int nargs = 0);
int journal_write_text(Journal* journal, int cls, const char16_t* text, size_t units);

// ---- intake and Turnbull intervals --------------------------------------------
[[nodiscard]] NpmleStatus npmle_load_observations(NpmleInstance* instance);
RowTable* build_sample_rows(NpmleWorkArea* work, RowTable* cell);
RowTable* build_turnbull_intervals(NpmleWorkArea* work, RowTable* cell, RowTable* sample_rows);
[[nodiscard]] NpmleStatus map_rows_to_intervals(NpmleWorkArea* work, RowTable* cell, RowTable* intervals,
                                                SampleContext* context);
// Gives a sample's row tables back to the row store (the cell or pooled
// table, its sample rows, its intervals and the row index), and clears the
// task record and the shared task header, keeping the header's store.
void release_sample_tables(NpmleWorkArea* work, RowTable** cell, RowTable** sample_rows, RowTable** intervals,
                           SampleContext* context);
// Releases the cell and pooled tables of the last load.
void free_cell_tables(NpmleWorkArea* work);

// ---- estimation -------------------------------------------------------------------
// The estimate operation: every sample (stratum x group) of the BY group
// fitted, with its standard errors and bandwidth as the settings ask.
[[nodiscard]] NpmleStatus npmle_estimate(NpmleInstance* instance, NpmleResults* results);

// What a fit of one sample says and stores (all of it by default).
struct SampleFitOptions {
  bool note_icm_too_few = true;  // the NOTE when fewer than three intervals leave EM only
  bool note_outcome = true;      // the convergence, Kuhn-Tucker and iteration-limit messages
  bool store_estimates = true;   // p, F, S, the gradient and the intervals' ends into the record
  bool store_events = true;      // expected events, numbers at risk and their ratio
};
// The NPMLE of one sample (npmle_estimator.cpp) into *est. 0; 1 when the
// settings ask for neither EM nor ICM; -1 after a message.
[[nodiscard]] NpmleStatus estimate_npmle(NpmleWorkArea* work, SampleContext* context, RowTable* intervals,
                                         SampleEstimate* est, const SampleFitOptions& options = {});
int impute_standard_errors(NpmleWorkArea* work, SampleContext* context, SampleEstimate* est);
void free_sample_estimate_blocks(NpmleWorkArea* work, SampleEstimate* est);

// Is `v` a host missing value (top 16 bits all set)?
bool npmle_is_missing(double v);
// The ordinary missing value '.'.
double npmle_missing();
