#include "host/data/side_by_side.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace halvex {

namespace {

// Whether the current thread is one of the team's or a caller running a job
// with it (a job it starts runs on it alone: the team is busy with the job
// the thread is part of).
thread_local bool t_in_team = false;

// Marks the calling thread as running a job for the life of the object.
class CallerMark {
 public:
  CallerMark() { t_in_team = true; }
  ~CallerMark() { t_in_team = false; }
  CallerMark(const CallerMark&) = delete;
  CallerMark& operator=(const CallerMark&) = delete;
};

// Under a limit on the address space (ulimit -v) the team's threads, which
// stay, may reserve no more than a quarter of it: each takes its stack and,
// once it allocates, a heap of 64 MB of addresses. The row store's workers
// keep to the same rule.
size_t address_space_allows(size_t want) {
#if defined(__linux__)
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return want;
  rlimit st{};
  constexpr uint64_t kThreadHeapBytes = uint64_t{64} << 20, kDefaultStackBytes = uint64_t{8} << 20;
  const uint64_t stack = getrlimit(RLIMIT_STACK, &st) == 0 && st.rlim_cur != RLIM_INFINITY ? st.rlim_cur
                                                                                           : kDefaultStackBytes;
  return std::min<size_t>(want, static_cast<size_t>(as.rlim_cur / 4 / (stack + kThreadHeapBytes)));
#else
  return want;
#endif
}

// One job: its pieces are claimed one by one by whoever is free.
struct Job {
  void (*piece)(void*, size_t);
  void* arg;
  size_t count;
  std::atomic<size_t> next{0};  // the next piece to claim
};

class Team {
 public:
  ~Team() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void run(size_t count, void (*piece)(void*, size_t), void* arg) {
    auto serially = [&] {
      for (size_t k = 0; k < count; ++k) piece(arg, k);
    };
    // A job started from a piece (on a thread of the team, or on the caller
    // that holds job_mutex_ already) runs on its thread alone.
    if (count < 2 || t_in_team) return serially();
    std::unique_lock<std::mutex> one_job(job_mutex_, std::try_to_lock);
    if (!one_job.owns_lock()) return serially();
    CallerMark mark;
    Job job{piece, arg, count};
    {
      std::lock_guard<std::mutex> lock(m_);
      grow(count - 1);
      job_ = &job;
      pending_ = count;
      ++generation_;
    }
    wake_.notify_all();
    claim(&job);
    // Every piece has returned, and no thread of the team still holds the job.
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return pending_ == 0 && holding_ == 0; });
    job_ = nullptr;
  }

 private:
  // Starts threads until the team has `want` (as many as the system gives:
  // without a thread or the memory for one, the team stays as it is and the
  // calling thread runs what the team cannot). Called with m_ held: a new
  // thread first sees the job posted after it.
  void grow(size_t want) {
    want = address_space_allows(want);
    while (threads_.size() < want) {
      try {
        threads_.emplace_back(&Team::work, this, generation_);
      } catch (const std::system_error&) {
        return;
      } catch (const std::bad_alloc&) {
        return;
      }
    }
  }

  // Claims and runs pieces of `job` until none is left.
  void claim(Job* job) {
    for (size_t k; (k = job->next.fetch_add(1, std::memory_order_relaxed)) < job->count;) {
      job->piece(job->arg, k);
      std::lock_guard<std::mutex> lock(m_);
      if (--pending_ == 0) done_.notify_all();
    }
  }

  void work(uint64_t seen) {
    t_in_team = true;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      Job* job = job_;
      if (job == nullptr) continue;
      ++holding_;
      lock.unlock();
      claim(job);
      lock.lock();
      if (--holding_ == 0 && pending_ == 0) done_.notify_all();
    }
  }

  std::mutex job_mutex_;  // one job at a time
  std::mutex m_;          // guards what follows
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  Job* job_ = nullptr;     // the job under way
  size_t pending_ = 0;     // its pieces not yet returned
  size_t holding_ = 0;     // threads of the team working on it
  uint64_t generation_ = 0;  // jobs posted
  bool quit_ = false;
};

}  // namespace

void run_pieces(size_t count, void (*piece)(void*, size_t), void* arg) {
  static Team team;
  team.run(count, piece, arg);
}

}  // namespace halvex
