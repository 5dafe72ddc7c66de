// Worker threads of vqrowstore's row tasks.
#include "worker_pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vqrowstore_impl {
namespace {

// Spins of the caller without progress of a stage before it takes the items
// still unclaimed (a few microseconds: longer than a woken worker needs to
// claim its first item).
constexpr int kStealAfterSpins = 200;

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

// A worker thread's slot in its pool's runs (1 .. workers; the caller of a
// job is slot 0).
thread_local int t_slot = 0;

}  // namespace

WorkerPool::WorkerPool(int workers) {
  for (int i = 0; i < workers; ++i)
    threads_.emplace_back([this, i] {
      t_slot = i + 1;
      worker_loop();
    });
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
    // A worker that arrives late may read the mode of a later job: both
    // paths check the generation before they take anything.
    if (affine_.load(std::memory_order_acquire)) affine_items(g, t_slot);
    else drain(g);
  }
}

void WorkerPool::run(int64_t count, const std::function<void(int64_t)>& body) {
  if (count <= 0) return;
  affine_.store(false, std::memory_order_relaxed);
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

namespace {

constexpr int kItemBits = 22;
constexpr uint64_t kItemMask = (uint64_t{1} << kItemBits) - 1;
constexpr uint64_t kGenMask = (uint64_t{1} << 20) - 1;

inline uint64_t pack(uint64_t gen, uint64_t next, uint64_t end) {
  return ((gen & kGenMask) << (2 * kItemBits)) | (next << kItemBits) | end;
}
inline uint64_t gen_of(uint64_t w) { return w >> (2 * kItemBits); }
inline int64_t next_of(uint64_t w) { return static_cast<int64_t>((w >> kItemBits) & kItemMask); }
inline int64_t end_of(uint64_t w) { return static_cast<int64_t>(w & kItemMask); }

}  // namespace

// Claims and runs the items of one run; the number run, or -1 when the job
// turns out to be over.
int64_t WorkerPool::affine_run(uint64_t g, Run& r) {
  int64_t ran = 0;
  uint64_t w = r.word.load(std::memory_order_acquire);
  for (;;) {
    if (gen_of(w) != g) return -1;
    const int64_t i = next_of(w);
    if (i >= end_of(w)) return ran;
    if (!r.word.compare_exchange_weak(w, w + (uint64_t{1} << kItemBits), std::memory_order_acq_rel,
                                      std::memory_order_acquire))
      continue;
    // The claim holds the job open, so item_ and arg_ are this job's.
    item_.load(std::memory_order_relaxed)(arg_.load(std::memory_order_relaxed), i);
    ++ran;
    w = r.word.load(std::memory_order_acquire);
  }
}

// Waits until `want` items of a stage have returned. The caller (steal) takes
// the items still unclaimed when the count stops moving for a while, so that
// a worker which is asleep or not scheduled holds nothing up; workers only
// wait. False when the job is over.
bool WorkerPool::affine_wait(uint64_t g, int stage, int64_t want, bool steal) {
  const int64_t slots = workers() + 1;
  std::atomic<int64_t>& done = stage_done_[stage].count;
  int64_t last = -1;
  int idle = 0;
  for (;;) {
    const int64_t d = done.load(std::memory_order_acquire);
    if (d >= want) return true;
    if (!steal) {
      if (gen_of(runs_[static_cast<size_t>(stage * slots)].word.load(std::memory_order_acquire)) != g) return false;
    } else if (d == last && ++idle > kStealAfterSpins) {
      for (int64_t s = 1; s < slots; ++s) {
        const int64_t ran = affine_run(g, runs_[static_cast<size_t>(stage * slots + s)]);
        if (ran > 0) done.fetch_add(ran, std::memory_order_acq_rel);
      }
      idle = 0;
    } else if (d != last) {
      idle = 0;
    }
    last = d;
    cpu_relax();
  }
}

void WorkerPool::affine_items(uint32_t gen, int64_t own) {
  const int64_t slots = workers() + 1;
  const uint64_t g = gen & kGenMask;
  for (int stage = 0; stage < 2; ++stage) {
    const int64_t ran = affine_run(g, runs_[static_cast<size_t>(stage * slots + own)]);
    if (ran < 0) return;
    if (ran > 0) stage_done_[stage].count.fetch_add(ran, std::memory_order_acq_rel);
    if (stage == 0 && !affine_wait(g, 0, stage_want_[0].load(std::memory_order_relaxed), own == 0)) return;
  }
}

void WorkerPool::run_affine(int64_t count, int64_t barrier, void (*item)(void*, int64_t), void* arg) {
  if (count <= 0) return;
  barrier = barrier <= 0 || barrier > count ? count : barrier;
  if (count > static_cast<int64_t>(kItemMask)) {  // too many for the packed words: two plain jobs
    const std::function<void(int64_t)> first = [&](int64_t i) { item(arg, i); };
    const std::function<void(int64_t)> second = [&](int64_t i) { item(arg, barrier + i); };
    run(barrier, first);
    run(count - barrier, second);
    return;
  }
  const int64_t slots = workers() + 1;
  if (!runs_) runs_.reset(new Run[static_cast<size_t>(2 * slots)]);
  const uint32_t gen = generation_of(ticket_.load(std::memory_order_relaxed)) + 1;
  item_.store(item, std::memory_order_relaxed);
  arg_.store(arg, std::memory_order_relaxed);
  affine_.store(true, std::memory_order_relaxed);
  // Stage 1: items 0 .. barrier-1; stage 2: barrier .. count-1; each cut
  // into one run per slot.
  for (int stage = 0; stage < 2; ++stage) {
    const int64_t first = stage == 0 ? 0 : barrier, n = stage == 0 ? barrier : count - barrier;
    stage_done_[stage].count.store(0, std::memory_order_relaxed);
    stage_want_[stage].store(n, std::memory_order_relaxed);
    for (int64_t s = 0; s < slots; ++s)
      runs_[static_cast<size_t>(stage * slots + s)].word.store(
          pack(gen, static_cast<uint64_t>(first + n * s / slots), static_cast<uint64_t>(first + n * (s + 1) / slots)),
          std::memory_order_release);
  }
  // Publishes the job with no tickets to claim: workers go to their runs.
  ticket_.store((static_cast<uint64_t>(gen) << 32) | kClosed, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sleepers_ > 0) wake_.notify_all();
  }
  // The caller is slot 0 (it belongs to no pool of its own).
  affine_items(gen, 0);
  affine_wait(gen & kGenMask, 1, count - barrier, true);
  affine_.store(false, std::memory_order_relaxed);
}

}  // namespace vqrowstore_impl
