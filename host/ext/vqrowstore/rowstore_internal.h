// Internal records of vqrowstore shared by its source files.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hostif/ext/vqrowstore.h"

namespace vqrowstore_impl {

// Rows live in chunks, so appending never moves rows already written. The
// first chunks are small and double (16, 16, 32, ... 8,192 rows, together
// 16,384), then every chunk holds 16,384 rows: a table of a few rows costs a
// few rows, not a whole chunk, and memory grows by at most one chunk at a
// time.
inline constexpr int kChunkShift = 14;  // 16,384 rows per full chunk
inline constexpr int64_t kChunkRows = int64_t{1} << kChunkShift;
inline constexpr int kFirstChunkShift = 4;                                    // 16 rows in the first chunk
inline constexpr size_t kGrowingChunks = kChunkShift - kFirstChunkShift + 1;  // chunks before the full ones

// The chunk that holds row i.
inline size_t chunk_of(int64_t i) {
  if (i >= kChunkRows) return kGrowingChunks - 1 + static_cast<size_t>(i >> kChunkShift);
  const int width = std::bit_width(static_cast<uint64_t>(i));  // i in [2^(width-1), 2^width)
  return width <= kFirstChunkShift ? 0 : static_cast<size_t>(width - kFirstChunkShift);
}
// The first row of chunk c and its number of rows.
inline int64_t chunk_start(size_t c) {
  if (c == 0) return 0;
  if (c < kGrowingChunks) return int64_t{1} << (c + kFirstChunkShift - 1);
  return static_cast<int64_t>(c - kGrowingChunks + 1) << kChunkShift;
}
inline int64_t chunk_rows(size_t c) {
  if (c == 0) return int64_t{1} << kFirstChunkShift;
  if (c < kGrowingChunks) return int64_t{1} << (c + kFirstChunkShift - 1);
  return kChunkRows;
}

// Automatic partition of a task's rows (set_block_rows 0): blocks of at
// least kMinBlockRows rows, and at least one row for every kRowsPerDouble
// doubles of the accumulator, so that zeroing and merging a block never
// costs more than its rows; at most kMaxBlocks blocks and kMaxAccumulatorBytes
// of accumulators in all. The rule reads only the row count and the block
// size, never the thread count.
inline constexpr int64_t kMinBlockRows = 512;
inline constexpr int64_t kRowsPerDouble = 4;
inline constexpr int64_t kMaxBlocks = 256;
inline constexpr int64_t kMaxAccumulatorBytes = int64_t{64} << 20;

struct RowTableImpl {
  uint32_t row_size = 0;                                 // bytes per row
  RowTable* companion = nullptr;                         // accompanied table or null
  std::vector<std::unique_ptr<unsigned char[]>> chunks;  // row storage
  std::vector<unsigned char> current;                    // buffer of the next row
  bool current_ok = true;                                // false after a failed append
  int64_t rows = 0;                                      // rows appended
  bool finished = false;                                 // writing ended
  int open_mode = 0;                                     // 0 closed, else ROWSTORE_OPEN_*
  int64_t cursor = 0;                                    // next row to read when open

  unsigned char* at(int64_t i) {
    const size_t c = chunk_of(i);
    return chunks[c].get() + static_cast<size_t>(i - chunk_start(c)) * row_size;
  }
  // One past the last row stored contiguously with row i (in its chunk).
  static int64_t run_end(int64_t i) {
    const size_t c = chunk_of(i);
    return chunk_start(c) + chunk_rows(c);
  }
};

class WorkerPool;

struct StoreImpl {
  VqRowStore ops;          // must stay first: the handle the callers hold
  int32_t threads = 1;     // CPUCOUNT
  int64_t block_rows = 0;  // rows per task block; 0: the automatic rule
  // Open hold_workers brackets. Declared before the pool, which reads it
  // until its workers are joined, so that it outlives them.
  std::atomic<int32_t> held{0};
  std::unique_ptr<WorkerPool> pool;  // started on first parallel task
  int32_t threads_missing = 0;       // threads the pool asked for and did not get
  bool pool_failed = false;          // no pool could be made: jobs run on the caller
  // Zero-filled task blocks kept between tasks (all of block_capacity bytes
  // after their prefix): a pass then allocates nothing. Tasks started from
  // items of a parallel job run on several threads at once, so the spares
  // are taken and given back under spare_mutex.
  std::mutex spare_mutex;
  std::vector<void*> spare_blocks;
  size_t block_capacity = 0;
  ~StoreImpl();
};

// Hidden prefix in front of every task block: lets request_stop and
// block_index find their task from the block pointer alone.
struct BlockPrefix {
  std::atomic<int>* stop;  // the task's stop flag
  int32_t index;           // block number in the fixed partition
  int32_t magic;           // kBlockMagic while the block is live
  uint64_t capacity;       // bytes after the prefix
  uint64_t used;           // bytes the last task used (zeroed on recycling)
};
inline constexpr int32_t kBlockMagic = 0x524f5753;  // "ROWS"
static_assert(sizeof(BlockPrefix) == 32);

// The store's worker pool, started on first use with CPUCOUNT - 1 workers
// (or fewer, when the system refuses some); null when even the pool's own
// records could not be made: the job then runs on the calling thread.
WorkerPool* store_pool(StoreImpl* s);

int run_row_task(VqRowStore* store, RowTask* task);
void release_task_result(VqRowStore* store, RowTask* task);
int request_block_stop(void* block);
int32_t task_block_index(const void* block);
int run_parallel_items(VqRowStore* store, int64_t count, int64_t barrier, void (*item)(void* arg, int64_t i),
                       void* arg);
int hold_store_workers(VqRowStore* store, int32_t on);

}  // namespace vqrowstore_impl

namespace vqrowstore_impl {
void fill_table_ops(VqRowStore* ops);
}  // namespace vqrowstore_impl
