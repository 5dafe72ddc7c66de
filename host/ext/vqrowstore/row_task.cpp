// Row tasks: one pass over the rows of the listed tables.
//
// The rows are cut into blocks of `block_rows` consecutive positions (one
// block when the tables are small). Every block gets its own zero-filled
// accumulator, the init callback, then the map callback for each of its
// rows. The blocks are then merged pairwise in a fixed binary-tree order
// (0+1, 2+3, ..., then (0+1)+(2+3), ...). Neither the partition nor the merge
// order depends on the number of threads, so the merged result is the same
// bit for bit with one thread or many.
#include <cstdlib>
#include <cstring>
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

void* allocate_block(size_t bytes, int32_t index, std::atomic<int>* stop) {
  auto* raw = static_cast<unsigned char*>(std::calloc(1, sizeof(BlockPrefix) + bytes));
  if (raw == nullptr) return nullptr;
  auto* p = reinterpret_cast<BlockPrefix*>(raw);
  p->stop = stop;
  p->index = index;
  p->magic = kBlockMagic;
  return raw + sizeof(BlockPrefix);
}

void free_block(void* block) {
  if (block == nullptr) return;
  BlockPrefix* p = prefix_of(block);
  p->magic = 0;
  std::free(p);
}

}  // namespace

int run_row_task(VqRowStore* store, RowTask* task) {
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
  const int64_t block_rows = s->block_rows;
  const int64_t nblocks = rows <= block_rows ? 1 : (rows + block_rows - 1) / block_rows;

  std::atomic<int> stop{0};
  std::vector<void*> blocks(static_cast<size_t>(nblocks), nullptr);
  for (int64_t b = 0; b < nblocks; ++b) {
    blocks[static_cast<size_t>(b)] =
        allocate_block(static_cast<size_t>(task->block_size), static_cast<int32_t>(b), &stop);
    if (blocks[static_cast<size_t>(b)] == nullptr) {
      for (void* p : blocks) free_block(p);
      return ROWSTORE_NO_MEMORY;
    }
  }
  // Init runs on the calling thread in block order: the shared header's
  // block counter is then the same in every run.
  for (int64_t b = 0; b < nblocks; ++b) task->init(blocks[static_cast<size_t>(b)], task->header);

  auto body = [&](int64_t b) {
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
    for (int64_t i = first; i < end; ++i) {
      if (stop.load(std::memory_order_relaxed) != 0) break;
      for (int k = 0; k < ntab; ++k)
        cur[k] = reinterpret_cast<double*>(tables[static_cast<size_t>(k)]->at(i));
      task->map(block, cur);
    }
  };
  if (nblocks > 1 && s->threads > 1) {
    if (!s->pool || s->pool->workers() != s->threads - 1)
      s->pool = std::make_unique<WorkerPool>(s->threads - 1);
    s->pool->run(nblocks, body);
  } else {
    for (int64_t b = 0; b < nblocks; ++b) body(b);
  }

  // Fixed pairwise merge order.
  for (int64_t stride = 1; stride < nblocks; stride *= 2) {
    for (int64_t b = 0; b + stride < nblocks; b += 2 * stride) {
      task->reduce(blocks[static_cast<size_t>(b)], blocks[static_cast<size_t>(b + stride)]);
      free_block(blocks[static_cast<size_t>(b + stride)]);
      blocks[static_cast<size_t>(b + stride)] = nullptr;
    }
  }
  prefix_of(blocks[0])->stop = nullptr;  // the task is over
  task->result = blocks[0];
  return ROWSTORE_OK;
}

void release_task_result(VqRowStore*, RowTask* task) {
  if (task == nullptr) return;
  free_block(task->result);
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
