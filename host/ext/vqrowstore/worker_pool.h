// A fixed set of worker threads that run the blocks of one row task at a
// time. The calling thread takes blocks too; blocks are handed out by an
// atomic counter, so which thread runs a block never changes its result.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vqrowstore_impl {

class WorkerPool {
 public:
  explicit WorkerPool(int workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs body(i) for i = 0 .. count-1 across the workers and the caller;
  // returns when every call has returned.
  void run(int64_t count, const std::function<void(int64_t)>& body);
  int workers() const { return static_cast<int>(threads_.size()); }

 private:
  void worker_loop();
  void drain();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int64_t)>* body_ = nullptr;
  int64_t count_ = 0;
  std::atomic<int64_t> next_{0};
  int busy_ = 0;           // workers inside the current job
  uint64_t generation_ = 0;
  bool quit_ = false;
};

}  // namespace vqrowstore_impl
