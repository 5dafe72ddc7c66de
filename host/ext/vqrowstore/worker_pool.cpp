// Worker threads of vqrowstore's row tasks.
#include "worker_pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vqrowstore_impl {
namespace {

// About 50 to 100 microseconds of polling before an idle worker parks: longer
// than the serial work the estimator does between two passes.
constexpr int kSpinRounds = 20000;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Ticket index of a finished job: above every item index (counts are below 2^31).
constexpr uint64_t kClosed = 0xFFFFFFFFu;

inline uint32_t generation_of(uint64_t ticket) { return static_cast<uint32_t>(ticket >> 32); }

}  // namespace

WorkerPool::WorkerPool(int workers) {
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { worker_loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::drain(uint32_t gen) {
  uint64_t t = ticket_.load(std::memory_order_acquire);
  for (;;) {
    if (generation_of(t) != gen) return;  // the job is over
    const int64_t i = static_cast<int64_t>(t & 0xFFFFFFFFu);
    if (i >= count_.load(std::memory_order_relaxed)) return;
    if (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    // The claim holds the job open (remaining_ > 0), so body_ is this job's.
    (*body_.load(std::memory_order_relaxed))(i);
    remaining_.fetch_sub(1, std::memory_order_acq_rel);
    t = ticket_.load(std::memory_order_acquire);
  }
}

void WorkerPool::worker_loop() {
  uint32_t seen = generation_of(ticket_.load(std::memory_order_acquire));
  for (;;) {
    uint32_t g;
    int spins = 0;
    while ((g = generation_of(ticket_.load(std::memory_order_acquire))) == seen) {
      if (quit_.load(std::memory_order_acquire)) return;
      if (++spins < kSpinRounds) {
        cpu_relax();
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, [&] {
        return quit_.load(std::memory_order_acquire) ||
               generation_of(ticket_.load(std::memory_order_acquire)) != seen;
      });
      --sleepers_;
      spins = 0;
    }
    seen = g;
    drain(g);
  }
}

void WorkerPool::run(int64_t count, const std::function<void(int64_t)>& body) {
  if (count <= 0) return;
  body_.store(&body, std::memory_order_relaxed);
  count_.store(count, std::memory_order_relaxed);
  remaining_.store(count, std::memory_order_relaxed);
  const uint32_t gen = generation_of(ticket_.load(std::memory_order_relaxed)) + 1;
  ticket_.store(static_cast<uint64_t>(gen) << 32, std::memory_order_release);  // publishes the job
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sleepers_ > 0) wake_.notify_all();
  }
  drain(gen);
  // Items claimed by workers may still be running.
  while (remaining_.load(std::memory_order_acquire) > 0) cpu_relax();
  // Close the job before the next one may change count_: a worker still
  // holding an old ticket then fails its claim instead of reading the new
  // count against the old ticket.
  ticket_.store((static_cast<uint64_t>(gen) << 32) | kClosed, std::memory_order_release);
}

}  // namespace vqrowstore_impl
