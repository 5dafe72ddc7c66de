// The worker threads of a pool, on stacks cut from one mapping.
//
// Every thread the C library gives a stack of its own maps it on start, on
// exit returns its pages to the kernel, and at join unmaps it once the
// library's cache of stacks (40 MB) is full. Each of those is a change to
// the address space that every other core running a thread of the process
// must hear of (an interrupt each): with two pools of 32 workers, about
// 3 ms of the end of a step. Stacks given by the caller are left alone by
// the library, so the pool maps all of its stacks at once and unmaps them
// at once, after the last join.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vqrowstore_impl {

// The stack of a worker: RLIMIT_STACK where it is finite, as the C library
// gives its threads; else 8 MB (the library gives 2 MB then, which an item
// that goes as deep as on the main thread's 8 MB would overrun).
uint64_t thread_stack_bytes();

class ThreadStacks {
 public:
  ThreadStacks() = default;
  ~ThreadStacks();  // joins the threads still running
  ThreadStacks(const ThreadStacks&) = delete;
  ThreadStacks& operator=(const ThreadStacks&) = delete;

  // Maps the stacks of up to `count` threads (fewer, halving, when the
  // system refuses the mapping); the number mapped.
  int reserve(int count);
  // Starts a thread running `body` on the next mapped stack; false when
  // none is left or the system refuses the thread.
  bool start(std::function<void()> body);
  int size() const { return static_cast<int>(threads_.size()); }
  // Joins every thread started, then unmaps the stacks (kept when a join
  // fails: a thread may still be on one).
  void join_all();

 private:
  unsigned char* block_ = nullptr;  // the stacks, each with a guard page below it
  size_t block_bytes_ = 0;
  size_t stack_bytes_ = 0;  // one stack, its guard page included
  int capacity_ = 0;
  std::vector<pthread_t> threads_;
  // Each thread's body, alive until it is joined.
  std::vector<std::unique_ptr<std::function<void()>>> bodies_;
};

}  // namespace vqrowstore_impl
