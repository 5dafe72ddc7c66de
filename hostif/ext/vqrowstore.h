// Interface of the host extension `vqrowstore`: row tables (fixed-size rows
// of doubles or bytes, appended once, then read or updated in order) and row
// tasks (one pass over the rows of one or more tables, run in blocks of rows
// that may go in parallel, each block with its own zero-filled accumulator).
//
// Determinism: the rows of a task are cut into blocks by a rule that depends
// only on the row count, and the blocks are merged in one fixed order, so a
// task gives the same bits whatever the number of worker threads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hostif/extension_kernel.h"

struct RowTable;  // opaque: owned by vqrowstore

// Descriptor handed to create_table.
struct RowTableDesc {
  uint32_t row_size;    // bytes per row
  uint32_t row_size2;   // bytes per row again (must equal row_size)
  uint32_t reserved;    // 0
  uint32_t pad;         // 0
  RowTable* companion;  // the table this one accompanies row by row, or null
};

// Open modes of open_table.
inline constexpr int ROWSTORE_OPEN_READ = 1;
inline constexpr int ROWSTORE_OPEN_UPDATE = 2;

// Callbacks of a row task. `block` is the worker's accumulator; `rows` holds
// one pointer per listed table to the current row at the same position.
typedef void (*RowTaskInit)(void* block, void* header);
typedef void (*RowTaskMap)(void* block, double* const* rows);
typedef void (*RowTaskReduce)(void* master, const void* other);

struct VqRowStore;

// One pass over rows, filled by the caller and run by run_task.
struct RowTask {
  int32_t block_size;       // bytes of each block's zero-filled accumulator
  int32_t pad0;             // 0
  void* header;             // shared task header: read-only during the pass
  VqRowStore* store;        // the vqrowstore handle that runs the task
  RowTable* const* tables;  // tables read in step (row i of each together)
  int32_t table_count;      // number of entries of `tables` (1 or 2)
  int32_t reserved;         // 0
  RowTaskInit init;         // called once per block with the shared header
  RowTaskMap map;           // called once per row position
  RowTaskReduce reduce;     // merges the second block into the first
  void* result;             // merged block, set by run_task; freed by release_result
};

// Status codes of the row-store operations.
inline constexpr int ROWSTORE_OK = 0;
inline constexpr int ROWSTORE_BAD_ARGUMENT = 1;  // null or inconsistent request
inline constexpr int ROWSTORE_NO_MEMORY = 2;     // a block or row could not be allocated
inline constexpr int ROWSTORE_NOT_FOUND = 3;     // block pointer not owned by a running task
inline constexpr int ROWSTORE_ITEM_FAILED = 4;   // an item or callback ended in an exception other than out of memory

struct VqRowStore {
  ExtensionHandle base;  // framework words (release)
  uint32_t size;         // sizeof(VqRowStore)
  // ---- row tables -------------------------------------------------------
  RowTable* (*create_table)(VqRowStore* store, const RowTableDesc* desc);
  // The buffer of the next row; null after a failed append.
  void* (*current_row)(RowTable* table);
  // Appends the current row; `n` and `n2` are the table's position word. 0 or a code.
  int (*append)(RowTable* table, int64_t n, int64_t n2);
  // The table's position word (number of rows appended so far).
  int64_t (*position)(RowTable* table);
  int (*finish)(RowTable* table);                   // ends writing
  int (*open_table)(RowTable* table, int mode);     // ROWSTORE_OPEN_READ or _UPDATE
  double* (*next_row)(RowTable* table, int flags);  // next row or null at the end
  int (*close_table)(RowTable* table, int flags);
  int64_t (*row_count)(RowTable* table);
  // Releases the table that *holder points to and clears *holder.
  void (*release_table)(RowTable** holder);
  // Direct access to row `i` (0-based) of a table: of its rows appended so
  // far (they never move), or null.
  double* (*row_at)(RowTable* table, int64_t i);
  // ---- row tasks --------------------------------------------------------
  int (*run_task)(VqRowStore* store, RowTask* task);  // ROWSTORE_OK or a code
  void (*release_result)(VqRowStore* store, RowTask* task);
  // From inside a map callback: stop the task after this row.
  int (*request_stop)(void* block);
  // Index of a block in the task's fixed partition (0-based), or -1.
  int32_t (*block_index)(const void* block);
  // ---- settings ---------------------------------------------------------
  // Worker threads (CPUCOUNT); read at creation from "host.cpucount".
  int (*set_thread_count)(VqRowStore* store, int32_t threads);
  // Rows per block of the fixed partition; 0 (the default) chooses them from
  // the row count and the block size only, never from the thread count.
  int (*set_block_rows)(VqRowStore* store, int64_t rows);
  // ---- parallel items ---------------------------------------------------
  // Runs item(arg, i) once for every i in 0 .. count-1 on the worker threads
  // and the caller; items barrier .. count-1 start only after items
  // 0 .. barrier-1 have all returned (barrier = count: no second stage).
  // Returns when all have returned. Each stage's items are cut into one
  // contiguous run per thread, so the i-th item of a pass repeated with the
  // same count stays on one core pass after pass while the threads keep
  // pace; a worker done with its run and the caller take what the others
  // leave unclaimed. Items must not depend on
  // which thread runs them or in what order within a stage. An item may run
  // row tasks or items of the same store itself: they run on its thread
  // (same results, as the partition never depends on the threads). Idle
  // workers sleep after a few microseconds; a job calls only as many as
  // its items keep busy. ROWSTORE_OK or a code: ROWSTORE_NO_MEMORY when an
  // item ended in std::bad_alloc, on whichever thread, ROWSTORE_ITEM_FAILED
  // when one ended in another exception (the other items still ran; the
  // job's outputs are then incomplete).
  int (*run_items)(VqRowStore* store, int64_t count, int64_t barrier, void (*item)(void* arg, int64_t i), void* arg);
  // ---- bulk rows --------------------------------------------------------
  // Appends `count` rows at once without writing them: their bytes are
  // unspecified until the caller writes them through row_at (every byte of
  // every row, before any is read), which threads may do side by side for
  // rows of their own. The pages are first touched by those writes, not
  // here. ROWSTORE_OK or a code.
  int (*append_rows)(RowTable* table, int64_t count);
  // ---- threads ----------------------------------------------------------
  // The threads of the store's jobs, the calling thread included: *asked
  // (CPUCOUNT) and *started, fewer when the system would not start every
  // worker (the same as *asked until a job needed them). The tasks and
  // items then run on the threads there are, down to the calling thread
  // alone, with the same results. ROWSTORE_OK or a code.
  int (*thread_counts)(VqRowStore* store, int32_t* asked, int32_t* started);
  // ---- runs of short jobs -----------------------------------------------
  // Brackets a run of short jobs posted back to back (an estimator's
  // passes, each a fraction of a millisecond): hold_workers(store, 1) before
  // the run, hold_workers(store, 0) after it (calls nest). While held, a
  // worker done with a job polls for the next one for up to about 0.2 ms
  // before it sleeps, and a job whose items have been timed calls one
  // thread per 0.3 ms of work rather than per 0.8 ms: the next pass finds
  // its threads awake instead of paying a wake-up each. Results never
  // depend on it. A call from inside an item of the store's job changes
  // nothing. ROWSTORE_OK or a code.
  int (*hold_workers)(VqRowStore* store, int32_t on);
};

extern "C" ExtensionHandle* vqrowstore(ExtensionKernel* kernel);
