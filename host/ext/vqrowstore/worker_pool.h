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
#include <memory>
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
  // Runs item(arg, i) for i = 0 .. count-1; items barrier .. count-1 start
  // only after items 0 .. barrier-1 have all returned (barrier = count: one
  // stage). Each stage's items are cut into one contiguous run per thread
  // (the caller is slot 0); each thread takes the items of its own run, and
  // the caller also takes what is left unclaimed in the others' runs once a
  // stage stops moving. A pass's i-th item thus runs on the same core pass
  // after pass while every thread is awake, and nothing waits for a thread
  // that is not: the barrier waits for items, not for threads.
  void run_affine(int64_t count, int64_t barrier, void (*item)(void*, int64_t), void* arg);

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
  // run_affine: per slot and stage, one word holding the job's generation
  // (20 bits), the next item of the slot's run and the run's end (22 bits
  // each), claimed by compare-exchange, so a thread still holding a word of a
  // finished job can never claim an item of the next one. Each on a cache
  // line of its own: claims in one run do not slow the others.
  struct alignas(64) Run {
    std::atomic<uint64_t> word{0};
  };
  struct alignas(64) Count {
    std::atomic<int64_t> count{0};
  };
  void affine_items(uint32_t gen, int64_t slot);
  int64_t affine_run(uint64_t gen, Run& r);
  bool affine_wait(uint64_t gen, int stage, int64_t want, bool steal);
  Count stage_done_[2];                  // items of each stage that have returned
  std::atomic<int64_t> stage_want_[2];   // items of each stage
  std::unique_ptr<Run[]> runs_;
  std::atomic<bool> affine_{false};                 // the current job is a run_affine job
  std::atomic<void (*)(void*, int64_t)> item_{nullptr};
  std::atomic<void*> arg_{nullptr};
  std::mutex mutex_;               // guards sleepers_ and the parking
  std::condition_variable wake_;
  int sleepers_ = 0;               // workers parked on wake_
};

}  // namespace vqrowstore_impl
