// Worker threads on stacks cut from one mapping.
#include "thread_stacks.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace vqrowstore_impl {
namespace {

// The stack of a thread when the limit on stacks does not say (unlimited).
constexpr uint64_t kDefaultStackBytes = uint64_t{8} << 20;

size_t page_bytes() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}

void* run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

uint64_t thread_stack_bytes() {
  rlimit st{};
  if (getrlimit(RLIMIT_STACK, &st) == 0 && st.rlim_cur != RLIM_INFINITY) return st.rlim_cur;
  return kDefaultStackBytes;
}

ThreadStacks::~ThreadStacks() { join_all(); }

int ThreadStacks::reserve(int count) {
  if (count <= 0 || block_ != nullptr) return capacity_;
  const size_t page = page_bytes();
  // The usable part at least PTHREAD_STACK_MIN (the library keeps its
  // thread block and static TLS there), whole pages, and a guard page below.
  const size_t usable = std::max<size_t>(static_cast<size_t>(thread_stack_bytes()), PTHREAD_STACK_MIN);
  stack_bytes_ = (usable + page - 1) / page * page + page;
  for (int n = count; n > 0; n /= 2) {
    const size_t bytes = stack_bytes_ * static_cast<size_t>(n);
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(MAP_NORESERVE)
    flags |= MAP_NORESERVE;  // only the pages a thread touches are used
#endif
#if defined(MAP_STACK)
    flags |= MAP_STACK;
#endif
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) continue;
    auto* at = static_cast<unsigned char*>(p);
    // Guard pages: a thread that overruns its stack faults instead of
    // writing into the next one's. No page is touched yet, so this changes
    // no translation any core holds.
    bool guarded = true;
    for (int k = 0; k < n && guarded; ++k) guarded = mprotect(at + stack_bytes_ * k, page, PROT_NONE) == 0;
    if (!guarded) {
      munmap(p, bytes);
      continue;
    }
    block_ = at;
    block_bytes_ = bytes;
    capacity_ = n;
    threads_.reserve(static_cast<size_t>(n));
    bodies_.reserve(static_cast<size_t>(n));
    return n;
  }
  return 0;
}

bool ThreadStacks::start(std::function<void()> body) {
  const int k = size();
  if (k >= capacity_) return false;
  const size_t page = page_bytes();
  auto held = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t id{};
  const bool ok =
      pthread_attr_setstack(&attr, block_ + stack_bytes_ * static_cast<size_t>(k) + page, stack_bytes_ - page) == 0 &&
      pthread_create(&id, &attr, run_body, held.get()) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  threads_.push_back(id);
  bodies_.push_back(std::move(held));
  return true;
}

void ThreadStacks::join_all() {
  bool joined = true;
  for (pthread_t t : threads_) joined &= pthread_join(t, nullptr) == 0;
  threads_.clear();
  // A thread not joined (a pool ended from one of its own workers) may
  // still run on its stack and its body: both stay.
  if (!joined)
    for (auto& body : bodies_) (void)body.release();
  bodies_.clear();
  if (block_ != nullptr && joined) munmap(block_, block_bytes_);
  block_ = nullptr;
  block_bytes_ = 0;
  capacity_ = 0;
}

}  // namespace vqrowstore_impl
