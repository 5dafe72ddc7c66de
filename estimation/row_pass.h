// Running one row pass of a sample through vqrowstore.
#pragma once
#include "estimation/npmle_internal.h"

// Fills the work area's task record for the sample and runs it; the merged
// block is in work->task.result. 0, or -1 when the row store failed.
int run_row_pass(NpmleWorkArea* work, SampleContext* context, int64_t vector_doubles, RowTaskInit init, RowTaskMap map,
                 RowTaskReduce reduce);
// Gives the merged block back.
void release_row_pass(NpmleWorkArea* work);
// Runs item(arg, i) for i = 0 .. count-1 as the row store's parallel items
// (items barrier .. count-1 after all of 0 .. barrier-1), or in order on the
// calling thread when the store is null or has no parallel items. An item
// that ended in std::bad_alloc on any thread is thrown again here, on the
// calling thread (the instance's operation turns it into "Insufficient
// memory").
void run_items(VqRowStore* store, int64_t count, int64_t barrier, void (*item)(void*, int64_t), void* arg);

// Keeps the row store's workers awake, and its timed jobs wider, for a run
// of passes back to back (the store's hold_workers; nothing with a store
// that lacks it): the passes of one fit.
class HeldWorkers {
 public:
  explicit HeldWorkers(VqRowStore* store);
  ~HeldWorkers();
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;

 private:
  VqRowStore* store_;  // null when the store cannot hold
};

// A pass over a sample reads row i of its two tables together: the map
// callbacks get them in this order, that of SampleContext.
enum PassTable : int32_t {
  PASS_RANGES = 0,   // the range row (RangeColumn)
  PASS_SAMPLES = 1,  // the sample row (SampleColumn)
};

// A sample row as the map callbacks read it: its range of intervals and its
// frequency.
struct RowView {
  int32_t lo, hi;  // first and last interval of the row's range
  double w;        // the row's frequency
};

// The row's range and frequency; false for a row that every pass skips (a
// frequency below 1, or a range covering no interval).
inline bool read_row(double* const* rows, RowView* r) {
  const double f = rows[PASS_SAMPLES][SAMPLE_FREQUENCY];
  if (!(f >= 1)) return false;
  r->lo = static_cast<int32_t>(rows[PASS_RANGES][RANGE_LO]);
  r->hi = static_cast<int32_t>(rows[PASS_RANGES][RANGE_HI]);
  r->w = f;
  return r->hi >= r->lo;
}
