// Row tasks: one pass over the rows of the listed tables.
//
// The rows are cut into blocks of consecutive positions by a rule that reads
// only the row count and the block size (one block when the tables are
// small). Every block gets its own zero-filled accumulator, the init
// callback, then the map callback for each of its rows. The blocks are
// merged pairwise in a fixed binary-tree order (0+1, 2+3, ..., then
// (0+1)+(2+3), ...): whichever thread finishes the second block of a pair
// performs that pair's merge, but the two operands of every merge are always
// the same. Neither the partition nor the merge order depends on the number
// of threads, so the merged result is the same bit for bit with one thread
// or many.
//
// Blocks are kept between tasks and zeroed when they are given back, so the
// estimator's hundreds of passes allocate nothing after the first.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "rowstore_internal.h"
#include "worker_pool.h"

namespace vqrowstore_impl {
namespace {

BlockPrefix* prefix_of(const void* block) {
  return reinterpret_cast<BlockPrefix*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(block)) -
                                        sizeof(BlockPrefix));
}

void* new_block(size_t capacity) {
  auto* raw = static_cast<unsigned char*>(std::calloc(1, sizeof(BlockPrefix) + capacity));
  if (raw == nullptr) return nullptr;
  reinterpret_cast<BlockPrefix*>(raw)->capacity = capacity;
  return raw + sizeof(BlockPrefix);
}

void free_block(void* block) {
  if (block == nullptr) return;
  BlockPrefix* p = prefix_of(block);
  p->magic = 0;
  std::free(p);
}

// Takes a zero-filled block of at least `bytes` from the spares, or makes one.
void* take_block(StoreImpl* s, size_t bytes) {
  std::lock_guard<std::mutex> lock(s->spare_mutex);
  if (bytes > s->block_capacity) {
    for (void* b : s->spare_blocks) free_block(b);
    s->spare_blocks.clear();
    s->block_capacity = bytes;
  }
  if (!s->spare_blocks.empty()) {
    void* b = s->spare_blocks.back();
    s->spare_blocks.pop_back();
    return b;
  }
  return new_block(s->block_capacity);
}

// Zeroes what the last task wrote (may run on any thread).
void scrub_block(void* block) {
  BlockPrefix* p = prefix_of(block);
  std::memset(block, 0, static_cast<size_t>(p->used));
  p->stop = nullptr;
  p->index = 0;
  p->magic = 0;
  p->used = 0;
}

// Gives a scrubbed block back to the spares.
void keep_block(StoreImpl* s, void* block) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> lock(s->spare_mutex);
  if (prefix_of(block)->capacity != s->block_capacity) {
    free_block(block);
    return;
  }
  try {
    s->spare_blocks.push_back(block);
  } catch (...) {
    free_block(block);
  }
}

int64_t rows_per_block(const StoreImpl* s, int64_t rows, size_t block_bytes) {
  if (s->block_rows > 0) return s->block_rows;
  const int64_t doubles = static_cast<int64_t>(block_bytes / sizeof(double));
  int64_t per = std::max(kMinBlockRows, doubles / kRowsPerDouble);
  const int64_t max_blocks =
      std::clamp<int64_t>(kMaxAccumulatorBytes / static_cast<int64_t>(std::max<size_t>(block_bytes, 1)), 1, kMaxBlocks);
  per = std::max(per, (rows + max_blocks - 1) / max_blocks);
  return std::max<int64_t>(per, 1);
}

}  // namespace

StoreImpl::~StoreImpl() {
  pool.reset();
  for (void* b : spare_blocks) free_block(b);
}

namespace {

int run_row_task_blocks(VqRowStore* store, RowTask* task) {
  if (store == nullptr || task == nullptr || task->block_size <= 0 || task->tables == nullptr ||
      task->table_count < 1 || task->init == nullptr || task->map == nullptr || task->reduce == nullptr)
    return ROWSTORE_BAD_ARGUMENT;
  auto* s = reinterpret_cast<StoreImpl*>(store);
  const int ntab = task->table_count;
  std::vector<RowTableImpl*> tables(static_cast<size_t>(ntab));
  int64_t rows = -1;
  for (int k = 0; k < ntab; ++k) {
    tables[static_cast<size_t>(k)] = reinterpret_cast<RowTableImpl*>(task->tables[k]);
    if (tables[static_cast<size_t>(k)] == nullptr) return ROWSTORE_BAD_ARGUMENT;
    int64_t r = tables[static_cast<size_t>(k)]->rows;
    // Tables read in step must have a row at every position.
    if (rows >= 0 && r != rows) return ROWSTORE_BAD_ARGUMENT;
    rows = r;
  }
  const size_t bytes = static_cast<size_t>(task->block_size);
  const int64_t block_rows = rows_per_block(s, rows, bytes);
  const int64_t nblocks = rows <= block_rows ? 1 : (rows + block_rows - 1) / block_rows;
  if (nblocks > 0x7FFFFFFF) return ROWSTORE_BAD_ARGUMENT;

  std::atomic<int> stop{0};
  std::vector<void*> blocks(static_cast<size_t>(nblocks), nullptr);
  for (int64_t b = 0; b < nblocks; ++b) {
    void* block = take_block(s, bytes);
    if (block == nullptr) {
      for (void* p : blocks)
        if (p != nullptr) keep_block(s, p);
      return ROWSTORE_NO_MEMORY;
    }
    BlockPrefix* p = prefix_of(block);
    p->stop = &stop;
    p->index = static_cast<int32_t>(b);
    p->magic = kBlockMagic;
    p->used = bytes;
    blocks[static_cast<size_t>(b)] = block;
  }
  // The blocks back to the spares (a task that failed leaves no result).
  auto give_back = [&] {
    for (void* p : blocks) {
      scrub_block(p);
      keep_block(s, p);
    }
  };
  // Init runs on the calling thread in block order: the shared header's
  // block counter is then the same in every run.
  const int init_code = call_guarded([&] {
    for (int64_t b = 0; b < nblocks; ++b) task->init(blocks[static_cast<size_t>(b)], task->header);
  });
  if (init_code != ROWSTORE_OK) {
    give_back();
    return init_code;
  }

  auto map_block = [&](int64_t b) {
    void* block = blocks[static_cast<size_t>(b)];
    const int64_t first = b * block_rows;
    const int64_t end = std::min(rows, first + block_rows);
    double* current[8];
    std::vector<double*> many;
    double** cur = current;
    if (ntab > 8) {
      many.resize(static_cast<size_t>(ntab));
      cur = many.data();
    }
    // Rows are contiguous within a chunk: locate each table's row once per
    // chunk and step by the row size from there.
    for (int64_t i = first; i < end;) {
      const int64_t run_end = std::min(end, RowTableImpl::run_end(i));
      for (int k = 0; k < ntab; ++k) cur[k] = reinterpret_cast<double*>(tables[static_cast<size_t>(k)]->at(i));
      for (; i < run_end; ++i) {
        if (stop.load(std::memory_order_relaxed) != 0) return;
        task->map(block, cur);
        for (int k = 0; k < ntab; ++k)
          cur[k] = reinterpret_cast<double*>(reinterpret_cast<unsigned char*>(cur[k]) +
                                             tables[static_cast<size_t>(k)]->row_size);
      }
    }
  };
  auto merge = [&](int64_t left, int64_t stride) {
    void* right = blocks[static_cast<size_t>(left + stride)];
    task->reduce(blocks[static_cast<size_t>(left)], right);
    scrub_block(right);
  };

  WorkerPool* pool = nblocks > 1 && s->threads > 1 ? store_pool(s) : nullptr;
  if (pool != nullptr) {
    int64_t levels = 0;
    while ((int64_t{1} << levels) < nblocks) ++levels;
    // One arrival counter per merge (left block, level): the second of the
    // pair to arrive performs the merge and climbs one level.
    std::unique_ptr<std::atomic<int>[]> counters(new (std::nothrow)
                                                     std::atomic<int>[static_cast<size_t>(nblocks * (levels + 1))]);
    if (!counters) {
      give_back();
      return ROWSTORE_NO_MEMORY;
    }
    for (int64_t k = 0; k < nblocks * (levels + 1); ++k) counters[static_cast<size_t>(k)].store(0);
    auto body = [&](int64_t b) {
      map_block(b);
      int64_t x = b;  // x's subtree at the current stride is complete
      for (int64_t stride = 1, level = 0; stride < nblocks; stride *= 2, ++level) {
        const int64_t left = x - (x % (2 * stride));
        if (left + stride >= nblocks) {  // no right partner at this level
          x = left;
          continue;
        }
        auto& c = counters[static_cast<size_t>(left * (levels + 1) + level)];
        if (c.fetch_add(1, std::memory_order_acq_rel) == 0) return;  // the partner merges
        merge(left, stride);
        x = left;
      }
    };
    // A callback that threw (on any thread) leaves merges undone: the task
    // fails with its code.
    const int code = pool->run(nblocks, body);
    if (code != ROWSTORE_OK) {
      give_back();
      return code;
    }
  } else {
    const int code = call_guarded([&] {
      for (int64_t b = 0; b < nblocks; ++b) map_block(b);
      for (int64_t stride = 1; stride < nblocks; stride *= 2)
        for (int64_t b = 0; b + stride < nblocks; b += 2 * stride) merge(b, stride);
    });
    if (code != ROWSTORE_OK) {
      give_back();
      return code;
    }
  }
  for (int64_t b = 1; b < nblocks; ++b) keep_block(s, blocks[static_cast<size_t>(b)]);
  prefix_of(blocks[0])->stop = nullptr;  // the task is over
  task->result = blocks[0];
  return ROWSTORE_OK;
}

}  // namespace

// A callback that throws, or a list the task cannot allocate, fails the
// task with a code; nothing escapes to the caller.
int run_row_task(VqRowStore* store, RowTask* task) {
  int code = ROWSTORE_OK;
  const int thrown = call_guarded([&] { code = run_row_task_blocks(store, task); });
  return thrown != ROWSTORE_OK ? thrown : code;
}

void release_task_result(VqRowStore* store, RowTask* task) {
  if (task == nullptr || task->result == nullptr) return;
  scrub_block(task->result);
  if (store != nullptr) keep_block(reinterpret_cast<StoreImpl*>(store), task->result);
  else free_block(task->result);
  task->result = nullptr;
}

int request_block_stop(void* block) {
  if (block == nullptr) return ROWSTORE_BAD_ARGUMENT;
  BlockPrefix* p = prefix_of(block);
  if (p->magic != kBlockMagic || p->stop == nullptr) return ROWSTORE_NOT_FOUND;
  p->stop->store(1, std::memory_order_relaxed);
  return ROWSTORE_OK;
}

int32_t task_block_index(const void* block) {
  if (block == nullptr) return -1;
  BlockPrefix* p = prefix_of(block);
  return p->magic == kBlockMagic ? p->index : -1;
}

}  // namespace vqrowstore_impl
