// A fixed set of worker threads that run the blocks of one row task at a
// time. The calling thread takes blocks too; blocks are claimed through one
// atomic ticket, so which thread runs a block never changes its result.
//
// A row task of the estimation lasts tens of microseconds and the estimator
// runs hundreds of them back to back, so waking sleeping threads for each
// one would cost more than the task. Idle workers therefore spin on the
// ticket for a short while (kSpinRounds) before they park on a condition
// variable; a task posted within that window starts without a system call.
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
  // returns when every call has returned. count must be below 2^31.
  void run(int64_t count, const std::function<void(int64_t)>& body);
  int workers() const { return static_cast<int>(threads_.size()); }

 private:
  void worker_loop();
  // Claims and runs items of job `gen` until none is left.
  void drain(uint32_t gen);

  std::vector<std::thread> threads_;
  // High 32 bits: the job's generation; low 32 bits: the next item to claim.
  // A worker claims item i of job g only by a successful compare-exchange
  // from (g, i) to (g, i + 1), so it never runs an item of a finished job.
  std::atomic<uint64_t> ticket_{0};
  std::atomic<int64_t> count_{0};                                   // items of the current job
  std::atomic<const std::function<void(int64_t)>*> body_{nullptr};  // the current job's body
  std::atomic<int64_t> remaining_{0};                               // items not yet finished
  std::atomic<bool> quit_{false};
  std::mutex mutex_;               // guards sleepers_ and the parking
  std::condition_variable wake_;
  int sleepers_ = 0;               // workers parked on wake_
};

}  // namespace vqrowstore_impl
