// Worker threads of vqrowstore's row tasks.
#include "worker_pool.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vqrowstore_impl {
namespace {

// Polls (PAUSE, about 25 ns each here) before a thread sleeps: a few
// microseconds, about what a job posted back to back with the last one or
// the rest of a balanced stage takes to arrive. Longer polling would only
// burn a core that other work could use.
constexpr int kPollRounds = 200;

// Polls of the caller without progress of a stage before it takes the items
// still unclaimed (a few microseconds: longer than a polling worker needs to
// claim its first item, shorter than waking a sleeping one); it takes them
// after four times as many polls in any case.
constexpr int kStealAfterSpins = 200;

// A job of many items calls one thread for every kItemsPerSlot items of its
// larger stage the first time; once its item function has been timed, one
// for every kSlotWorkNs of work (as timed on the caller while the job ran
// in parallel): less work per thread costs more in waking, polling,
// claiming and moving data between cores than it saves (at 0.2 ms the
// likelihood passes of 10^5 rows took 3x the CPU of one thread, at 0.8 ms
// 1.2x, for the same wall time).
constexpr int64_t kItemsPerSlot = 16;
constexpr double kSlotWorkNs = 800e3;

// Inside a hold_workers bracket (a run of short jobs back to back): idle
// workers poll about 0.2 ms, longer than the caller's work between two
// passes (about 0.04 ms), so the next pass finds them awake, and a timed job
// calls a thread per 0.3 ms of work. The NPMLE of 10^5 rows on 32 threads:
// 0.34 -> 0.20 s, at about 1.5x the CPU of one thread (0.2 ms: the same
// wall for more CPU; 0.4 ms and more: slower at 10^6 rows). Outside a
// bracket the polling of every job's workers would cost more CPU than it
// saves.
constexpr int kHeldPollRounds = 8000;
constexpr double kHeldSlotWorkNs = 300e3;

// Workers a thread calls itself in the tree of a job: slot s calls slots
// s * kFanout + 1 .. s * kFanout + kFanout (the caller is slot 0).
constexpr int kFanout = 4;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Sleeps while *word == expected (or returns at once when it differs).
void futex_wait(std::atomic<uint32_t>* word, uint32_t expected) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
#else
  word->wait(expected, std::memory_order_seq_cst);
#endif
}

void futex_wake(std::atomic<uint32_t>* word, int count) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
#else
  if (count == 1) word->notify_one();
  else word->notify_all();
#endif
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Ticket index of a finished job: above every item index (counts are below 2^31).
constexpr uint64_t kClosed = 0xFFFFFFFFu;

inline uint32_t generation_of(uint64_t ticket) { return static_cast<uint32_t>(ticket >> 32); }

// A call word: the low 23 bits of the job's generation, then the job's slot
// count less one (9 bits: at most 512 slots).
constexpr int kSlotBits = 9;
constexpr uint32_t kCallGenMask = (uint32_t{1} << (32 - kSlotBits)) - 1;
inline uint32_t call_word(uint32_t gen, int slots) {
  return ((gen & kCallGenMask) << kSlotBits) | static_cast<uint32_t>(slots - 1);
}
inline uint32_t call_gen(uint32_t call) { return call >> kSlotBits; }
inline int call_slots(uint32_t call) { return static_cast<int>(call & ((1u << kSlotBits) - 1)) + 1; }

// The pool whose job the current thread is running an item of, if any.
// In the static TLS block (one pointer of the surplus glibc keeps for
// libraries opened later): every job asks for it, and the dynamic TLS of a
// library opened with dlopen, with its per-call lookup, is what the leak
// checker's scan of thread-local roots crashed on when the extensions ran
// many jobs before they were closed.
__attribute__((tls_model("initial-exec"))) thread_local const WorkerPool* t_running = nullptr;

struct Running {
  explicit Running(const WorkerPool* p) : saved(t_running) { t_running = p; }
  ~Running() { t_running = saved; }
  const WorkerPool* saved;
};

// What a thread reserves of the address space besides its stack: the heap
// malloc gives a thread on its first allocation (64 MB on 64-bit Linux),
// mostly never touched.
constexpr uint64_t kThreadHeapBytes = uint64_t{64} << 20;
// The share of a limit on the address space that the workers may reserve.
constexpr uint64_t kThreadShareOfLimit = 4;

// Under a limit on the address space (ulimit -v), threads reserve far more
// than they use: 32 of them about 2.3 GB. A pool that started as many as
// the system allowed would leave the work no room, so it starts no more
// than reserve a quarter of the limit (none under 288 MB, 3 under 1 GB).
int address_space_limit(int workers) {
#if defined(__linux__)
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return workers;
  const uint64_t stack = thread_stack_bytes();
  const uint64_t fit = static_cast<uint64_t>(as.rlim_cur) / kThreadShareOfLimit / (stack + kThreadHeapBytes);
  return static_cast<int>(std::min<uint64_t>(fit, static_cast<uint64_t>(workers)));
#else
  return workers;
#endif
}

// The threads a pool may start: all it asks for, as many as a limit on the
// address space leaves room for, or fewer when the test variable
// VQROWSTORE_TEST_THREAD_LIMIT says so (a test's stand-in for a system that
// refuses the next thread, which a test run as root cannot otherwise make
// happen).
int thread_start_limit(int workers) {
  workers = address_space_limit(workers);
  const char* v = std::getenv("VQROWSTORE_TEST_THREAD_LIMIT");
  if (v == nullptr || *v == '\0') return workers;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 0) return workers;
  return static_cast<int>(std::min<long>(n, workers));
}

}  // namespace

WorkerPool::WorkerPool(int workers, const std::atomic<int32_t>* held)
    : held_(held), calls_(new Worker[static_cast<size_t>(std::max(workers, 1))]) {
  // No memory for the stacks or another thread, a limit on processes, or
  // the start limit above: the pool runs with the threads started so far
  // (slots 1 .. size), and a job never calls a slot beyond them.
  const int limit = std::min(thread_start_limit(std::max(workers, 0)), std::max(workers, 0));
  threads_.reserve(limit);
  try {
    for (int i = 0; i < limit; ++i)
      if (!threads_.start([this, i] { worker_loop(i + 1); })) break;
  } catch (const std::bad_alloc&) {
  }
  missing_ = std::max(workers, 0) - threads_.size();
}

template <class Call>
void WorkerPool::guarded(Call call) {
  const int code = call_guarded(call);
  if (code == ROWSTORE_OK) return;
  int none = ROWSTORE_OK;
  failure_.compare_exchange_strong(none, code, std::memory_order_acq_rel);
}

int WorkerPool::take_failure() { return failure_.exchange(ROWSTORE_OK, std::memory_order_acq_rel); }

WorkerPool::~WorkerPool() {
  quit_.store(true, std::memory_order_seq_cst);
  for (size_t i = 0; i < static_cast<size_t>(threads_.size()); ++i) {
    // A changed word ends a sleep that began before quit_ was seen.
    calls_[i].call.fetch_xor(1u << 31, std::memory_order_seq_cst);
    futex_wake(&calls_[i].call, 1);
  }
  threads_.join_all();
}

bool WorkerPool::inside() const { return t_running == this; }

template <class Done>
void WorkerPool::wait_until(Done done) {
  for (int i = 0; i < kPollRounds; ++i) {
    if (done()) return;
    cpu_relax();
  }
  for (;;) {
    // The sequence is read before the condition: a completion after that
    // read changes it, and the sleep below then returns at once.
    const uint32_t seq = progress_.load(std::memory_order_seq_cst);
    if (done()) return;
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    if (!done()) futex_wait(&progress_, seq);
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void WorkerPool::signal_progress() {
  progress_.fetch_add(1, std::memory_order_seq_cst);
  if (waiters_.load(std::memory_order_seq_cst) > 0) futex_wake(&progress_, INT_MAX);
}

void WorkerPool::call_children(int from, uint32_t call) {
  const int slots = call_slots(call);
  for (int k = 1; k <= kFanout; ++k) {
    const int child = from * kFanout + k;
    if (child >= slots) return;
    // Only slot `from` writes this word, job after job, so it never goes back
    // to an older job.
    Worker& w = calls_[static_cast<size_t>(child - 1)];
    w.call.store(call, std::memory_order_seq_cst);
    if (w.sleeping.load(std::memory_order_seq_cst) != 0) futex_wake(&w.call, 1);
  }
}

void WorkerPool::post(uint32_t gen, int slots) { call_children(0, call_word(gen, slots)); }

void WorkerPool::drain(uint32_t gen) {
  uint64_t t = ticket_.load(std::memory_order_acquire);
  for (;;) {
    if ((generation_of(t) & kCallGenMask) != (gen & kCallGenMask)) return;  // the job is over
    const int64_t i = static_cast<int64_t>(t & 0xFFFFFFFFu);
    if (i >= count_.load(std::memory_order_relaxed)) return;
    if (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    // The claim holds the job open (remaining_ > 0), so body_ is this job's.
    guarded([&] { (*body_.load(std::memory_order_relaxed))(i); });
    if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) signal_progress();
    t = ticket_.load(std::memory_order_acquire);
  }
}

void WorkerPool::worker_loop(int slot) {
  Worker& me = calls_[static_cast<size_t>(slot - 1)];
  uint32_t seen = 0;
  for (;;) {
    uint32_t c = me.call.load(std::memory_order_acquire);
    // The bracket is read on every round: once it closes, an idle worker
    // goes to sleep at once.
    for (int spins = 0; c == seen && (spins < kPollRounds || (spins < kHeldPollRounds && held())); ++spins) {
      cpu_relax();
      c = me.call.load(std::memory_order_acquire);
    }
    if (c == seen) {
      me.sleeping.store(1, std::memory_order_seq_cst);
      while ((c = me.call.load(std::memory_order_seq_cst)) == seen && !quit_.load(std::memory_order_seq_cst))
        futex_wait(&me.call, seen);
      me.sleeping.store(0, std::memory_order_relaxed);
    }
    if (quit_.load(std::memory_order_acquire)) return;
    seen = c;
    call_children(slot, c);
    Running running(this);
    // A worker that arrives late may read the mode of a later job: both
    // paths check the generation before they take anything.
    if (affine_.load(std::memory_order_acquire)) affine_items(call_gen(c), slot, call_slots(c), nullptr, nullptr);
    else drain(call_gen(c));
  }
}

int WorkerPool::run(int64_t count, const std::function<void(int64_t)>& body) {
  if (count <= 0) return ROWSTORE_OK;
  if (inside() || threads_.size() == 0) {  // on this thread alone: its own code, not the job's
    int code = ROWSTORE_OK;
    for (int64_t i = 0; i < count; ++i) {
      const int c = call_guarded([&] { body(i); });
      if (code == ROWSTORE_OK) code = c;
    }
    return code;
  }
  Running running(this);
  affine_.store(false, std::memory_order_relaxed);
  body_.store(&body, std::memory_order_relaxed);
  count_.store(count, std::memory_order_relaxed);
  remaining_.store(count, std::memory_order_relaxed);
  const uint32_t gen = ++gen_;
  ticket_.store(static_cast<uint64_t>(gen) << 32, std::memory_order_release);  // publishes the job
  post(gen, static_cast<int>(std::min<int64_t>(count, workers() + 1)));
  drain(gen);
  // Items claimed by workers may still be running.
  wait_until([&] { return remaining_.load(std::memory_order_acquire) <= 0; });
  // Close the job before the next one may change count_: a worker still
  // holding an old ticket then fails its claim instead of reading the new
  // count against the old ticket.
  ticket_.store((static_cast<uint64_t>(gen) << 32) | kClosed, std::memory_order_release);
  return take_failure();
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
    guarded([&] { item_.load(std::memory_order_relaxed)(arg_.load(std::memory_order_relaxed), i); });
    ++ran;
    w = r.word.load(std::memory_order_acquire);
  }
}

void WorkerPool::finish_items(int stage, int64_t ran) {
  const int64_t want = stage_want_[stage].load(std::memory_order_relaxed);
  if (stage_done_[stage].count.fetch_add(ran, std::memory_order_acq_rel) + ran >= want) signal_progress();
}

// Waits until `want` items of a stage have returned. The caller (steal) takes
// the items still unclaimed when the count stops moving for a while, so that
// a worker which is asleep or not scheduled holds nothing up, and then sleeps
// until the items under way return; workers only wait. False when the job
// is over.
bool WorkerPool::affine_wait(uint64_t g, int stage, int64_t want, int64_t slots, bool steal) {
  const int64_t stride = workers() + 1;
  std::atomic<int64_t>& done = stage_done_[stage].count;
  if (!steal) {
    bool current = true;
    wait_until([&] {
      if (done.load(std::memory_order_acquire) >= want) return true;
      current = gen_of(runs_[static_cast<size_t>(stage * stride)].word.load(std::memory_order_acquire)) == g;
      return !current;
    });
    return current;
  }
  int64_t last = -1;
  int idle = 0;
  for (int polls = 0;; ++polls) {
    const int64_t d = done.load(std::memory_order_acquire);
    if (d >= want) return true;
    if (d != last && polls < 4 * kStealAfterSpins) {
      idle = 0;
    } else if (++idle > kStealAfterSpins) {
      // Every run is claimed to its end after this: what is left is under way.
      for (int64_t s = 1; s < slots; ++s) {
        const int64_t ran = affine_run(g, runs_[static_cast<size_t>(stage * stride + s)]);
        if (ran > 0) finish_items(stage, ran);
      }
      break;
    }
    last = d;
    cpu_relax();
  }
  wait_until([&] { return done.load(std::memory_order_acquire) >= want; });
  return true;
}

bool WorkerPool::take_unclaimed(uint64_t g, int stage, int64_t own, int64_t slots) {
  const int64_t stride = workers() + 1;
  for (int64_t k = 1; k < slots; ++k) {
    const int64_t ran = affine_run(g, runs_[static_cast<size_t>(stage * stride + (own + k) % slots)]);
    if (ran < 0) return false;
    if (ran > 0) finish_items(stage, ran);
  }
  return true;
}

void WorkerPool::affine_items(uint32_t gen, int64_t own, int64_t slots, double* own_ns, int64_t* own_items) {
  const int64_t stride = workers() + 1;
  const uint64_t g = gen & kGenMask;
  for (int stage = 0; stage < 2; ++stage) {
    const auto start = own_ns ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const int64_t ran = affine_run(g, runs_[static_cast<size_t>(stage * stride + own)]);
    if (ran < 0) return;
    if (own_ns && ran > 0) {
      *own_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      *own_items += ran;
    }
    if (ran > 0) finish_items(stage, ran);
    // A worker done with its run takes what is still unclaimed in the others'
    // (the caller does so in affine_wait once the stage stops moving): a long
    // item holds up only the items of its run that are already under way.
    if (own != 0 && !take_unclaimed(g, stage, own, slots)) return;
    if (stage == 0 && !affine_wait(g, 0, stage_want_[0].load(std::memory_order_relaxed), slots, own == 0)) return;
  }
}

int64_t WorkerPool::affine_slots(void (*item)(void*, int64_t), int64_t count, int64_t barrier) {
  const int64_t stride = workers() + 1;
  const int64_t widest = std::max(barrier, count - barrier);
  for (const Cost& c : costs_)
    if (c.item == item) {
      const double slots =
          std::ceil(c.ns_per_item * static_cast<double>(count) / (held() ? kHeldSlotWorkNs : kSlotWorkNs));
      return std::clamp<int64_t>(slots < static_cast<double>(stride) ? static_cast<int64_t>(slots) : stride, 1,
                                 std::min(stride, widest));
    }
  // Untimed: a few items are taken to be long ones (a thread each), many to
  // be short ones.
  if (widest <= 2 * stride) return std::min(widest, stride);
  return std::clamp<int64_t>((widest + kItemsPerSlot - 1) / kItemsPerSlot, 1, stride);
}

void WorkerPool::affine_cost(void (*item)(void*, int64_t), double ns, int64_t items) {
  if (items <= 0) return;
  const double per = ns / static_cast<double>(items);
  for (Cost& c : costs_)
    if (c.item == item) {
      c.ns_per_item = 0.5 * (c.ns_per_item + per);
      return;
    }
  costs_[next_cost_] = Cost{item, per};
  next_cost_ = (next_cost_ + 1) % kCosts;
}

int WorkerPool::run_affine(int64_t count, int64_t barrier, void (*item)(void*, int64_t), void* arg) {
  if (count <= 0) return ROWSTORE_OK;
  barrier = barrier <= 0 || barrier > count ? count : barrier;
  if (inside() || threads_.size() == 0) {  // in item order, which keeps the barrier
    int code = ROWSTORE_OK;
    for (int64_t i = 0; i < count; ++i) {
      const int c = call_guarded([&] { item(arg, i); });
      if (code == ROWSTORE_OK) code = c;
    }
    return code;
  }
  if (count > static_cast<int64_t>(kItemMask)) {  // too many for the packed words: two plain jobs
    const std::function<void(int64_t)> first = [&](int64_t i) { item(arg, i); };
    const std::function<void(int64_t)> second = [&](int64_t i) { item(arg, barrier + i); };
    const int code = run(barrier, first);
    const int later = run(count - barrier, second);
    return code != ROWSTORE_OK ? code : later;
  }
  Running running(this);
  const int64_t stride = workers() + 1;
  if (!runs_) runs_.reset(new Run[static_cast<size_t>(2 * stride)]);
  const int64_t slots = affine_slots(item, count, barrier);
  const uint32_t gen = ++gen_;
  item_.store(item, std::memory_order_relaxed);
  arg_.store(arg, std::memory_order_relaxed);
  affine_.store(true, std::memory_order_relaxed);
  // Stage 1: items 0 .. barrier-1; stage 2: barrier .. count-1; each cut
  // into one run per slot of the job.
  for (int stage = 0; stage < 2; ++stage) {
    const int64_t first = stage == 0 ? 0 : barrier, n = stage == 0 ? barrier : count - barrier;
    stage_done_[stage].count.store(0, std::memory_order_relaxed);
    stage_want_[stage].store(n, std::memory_order_relaxed);
    for (int64_t s = 0; s < slots; ++s)
      runs_[static_cast<size_t>(stage * stride + s)].word.store(
          pack(gen, static_cast<uint64_t>(first + n * s / slots), static_cast<uint64_t>(first + n * (s + 1) / slots)),
          std::memory_order_release);
  }
  // No tickets to claim: a worker that reads this job as a ticket job finds
  // it closed.
  ticket_.store((static_cast<uint64_t>(gen) << 32) | kClosed, std::memory_order_release);
  if (slots > 1) post(gen, static_cast<int>(slots));
  // The caller is slot 0 (it belongs to no pool of its own).
  double own_ns = 0;
  int64_t own_items = 0;
  affine_items(gen, 0, slots, &own_ns, &own_items);
  affine_wait(gen & kGenMask, 1, count - barrier, slots, true);
  affine_cost(item, own_ns, own_items);
  affine_.store(false, std::memory_order_relaxed);
  return take_failure();
}

}  // namespace vqrowstore_impl
