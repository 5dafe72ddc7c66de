// A fixed set of worker threads that run the blocks of one row task, or the
// items of one parallel-items job, at a time. The calling thread takes its
// share too; which thread runs a block or item never changes its result.
//
// A pool runs with the threads the system lets it start: when one cannot be
// created (no memory for its stack, a limit on processes), the pool keeps
// those it has, down to none (the caller alone), and says how many are
// missing. An item or block that ends in an exception never ends the
// process: the rest of the job still runs and the job returns a code.
//
// Waiting never burns a core for long: an idle worker polls its call word
// for a few microseconds (a job posted right after the last one then starts
// without a system call) and then sleeps on it (a futex); a thread waiting
// for the rest of a stage or a job polls as briefly and then sleeps until
// the thread that finishes it wakes the sleepers. A job calls only as many
// workers as its items can keep busy, and the called workers call the rest
// in a tree, so the caller wakes only a few threads itself.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "hostif/ext/vqrowstore.h"
#include "thread_stacks.h"

namespace vqrowstore_impl {

// Runs call(): ROWSTORE_OK, or the code of the exception it ended in
// (ROWSTORE_NO_MEMORY for std::bad_alloc, else ROWSTORE_ITEM_FAILED), which
// the store hands to the thread that started the job.
template <class Call>
int call_guarded(Call&& call) {
  try {
    call();
    return ROWSTORE_OK;
  } catch (const std::bad_alloc&) {
    return ROWSTORE_NO_MEMORY;
  } catch (const std::exception&) {
    return ROWSTORE_ITEM_FAILED;
  }
}

class WorkerPool {
 public:
  // Starts up to `workers` threads (fewer when the system refuses one).
  // `held`, when given, counts the open hold_workers brackets of the store:
  // while it is above 0 idle workers poll longer and timed jobs call more
  // threads (see worker_pool.cpp).
  explicit WorkerPool(int workers, const std::atomic<int32_t>* held = nullptr);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs body(i) for i = 0 .. count-1 across the workers and the caller;
  // returns when every call has returned. count must be below 2^31.
  // ROWSTORE_OK, or the code of the first call that threw (see call_guarded).
  int run(int64_t count, const std::function<void(int64_t)>& body);
  int workers() const { return threads_.size(); }
  // Threads asked for that could not be started.
  int missing() const { return missing_; }
  // Runs item(arg, i) for i = 0 .. count-1; items barrier .. count-1 start
  // only after items 0 .. barrier-1 have all returned (barrier = count: one
  // stage). Each stage's items are cut into one contiguous run per thread
  // of the job (the caller is slot 0); each thread takes the items of its
  // own run, a worker done with its run takes what is still unclaimed in
  // the others', and the caller does so once a stage stops moving. A pass's
  // i-th item thus runs on the same core pass after pass while the threads
  // keep pace, and nothing waits for a thread that is busy or asleep: the
  // barrier waits for items, not for threads. ROWSTORE_OK, or the code of
  // the first item that threw.
  int run_affine(int64_t count, int64_t barrier, void (*item)(void*, int64_t), void* arg);
  // Whether the calling thread is running an item or block of this pool's
  // current job (a job started from there runs on that thread alone).
  bool inside() const;

 private:
  // One worker's call word: the job it is called to (generation and the
  // job's slot count, see call_word), and whether it sleeps on the word.
  struct alignas(64) Worker {
    std::atomic<uint32_t> call{0};
    std::atomic<uint32_t> sleeping{0};
  };
  struct alignas(64) Run {
    std::atomic<uint64_t> word{0};
  };
  struct alignas(64) Count {
    std::atomic<int64_t> count{0};
  };

  void worker_loop(int slot);
  // Calls the workers that slot `from` calls in the tree of a job.
  void call_children(int from, uint32_t call);
  // Starts a job of `slots` threads (the caller included).
  void post(uint32_t gen, int slots);
  // Claims and runs the items of the ticket job `gen` until none is left.
  void drain(uint32_t gen);
  // Waits until done() holds: brief polling, then sleeping on progress_.
  template <class Done>
  void wait_until(Done done);
  // Wakes the threads sleeping in wait_until (after a stage or job ends).
  void signal_progress();
  // The caller (own_ns set) adds the time and number of its own items.
  void affine_items(uint32_t gen, int64_t slot, int64_t slots, double* own_ns, int64_t* own_items);
  int64_t affine_run(uint64_t gen, Run& r);
  // Runs the unclaimed items of the other slots' runs of a stage (from the
  // slot after `own` on); false when the job has ended.
  bool take_unclaimed(uint64_t gen, int stage, int64_t own, int64_t slots);
  bool affine_wait(uint64_t gen, int stage, int64_t want, int64_t slots, bool steal);
  void finish_items(int stage, int64_t ran);
  int64_t affine_slots(void (*item)(void*, int64_t), int64_t count, int64_t barrier);
  void affine_cost(void (*item)(void*, int64_t), double ns, int64_t items);

  // Runs one item or block; an exception it ends in is kept as the job's
  // code (the first one wins) instead of reaching the thread's end.
  template <class Call>
  void guarded(Call call);
  // The job's code, cleared for the next job (caller only).
  int take_failure();

  ThreadStacks threads_;
  int missing_ = 0;                   // threads asked for but not started
  const std::atomic<int32_t>* held_;  // the store's open brackets, or null
  bool held() const { return held_ != nullptr && held_->load(std::memory_order_relaxed) > 0; }
  std::atomic<int> failure_{0};      // code of the first item that threw in this job
  std::unique_ptr<Worker[]> calls_;  // one per worker (slot 1 .. workers)
  uint32_t gen_ = 0;                 // generation of the last job posted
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
  Count stage_done_[2];                 // items of each stage that have returned
  std::atomic<int64_t> stage_want_[2];  // items of each stage
  std::unique_ptr<Run[]> runs_;
  std::atomic<bool> affine_{false};  // the current job is a run_affine job
  std::atomic<void (*)(void*, int64_t)> item_{nullptr};
  std::atomic<void*> arg_{nullptr};
  // Bumped whenever a stage or a job completes; threads in wait_until sleep
  // on it, and a completion wakes them only when some sleep (waiters_).
  alignas(64) std::atomic<uint32_t> progress_{0};
  std::atomic<uint32_t> waiters_{0};
  // What an item of a recently used item function took on the caller, which
  // sizes the next job with that function (caller only).
  struct Cost {
    void (*item)(void*, int64_t) = nullptr;
    double ns_per_item = 0;
  };
  static constexpr int kCosts = 16;
  Cost costs_[kCosts];
  int next_cost_ = 0;
};

}  // namespace vqrowstore_impl
