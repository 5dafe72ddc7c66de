// Allocation failures on demand for a test program: its own operator new,
// which the host and the extensions it loads call too, fails the calling
// thread's next allocations when a test asks. Include in one source file
// of a test program only (it defines the program's operator new and
// delete). Under AddressSanitizer or ThreadSanitizer, whose runtimes own
// operator new, nothing is replaced and failures_injectable() is false:
// the tests that need failures skip there. Another source file of the same
// program defines CENSURV_FAILING_ALLOCATIONS_ELSEWHERE before including it,
// for the switches alone.
#pragma once
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CENSURV_SANITIZED_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CENSURV_SANITIZED_NEW 1
#endif
#endif

namespace censurv_test {

// Of the calling thread's next allocations, the first `allocations_first`
// succeed and the `failing_allocations` after them fail.
inline thread_local int allocations_first = 0;
inline thread_local int failing_allocations = 0;

#ifdef CENSURV_SANITIZED_NEW
constexpr bool failures_injectable() { return false; }
#else
constexpr bool failures_injectable() { return true; }
#endif

}  // namespace censurv_test

#if !defined(CENSURV_SANITIZED_NEW) && !defined(CENSURV_FAILING_ALLOCATIONS_ELSEWHERE)
void* operator new(std::size_t bytes) {
  using censurv_test::allocations_first;
  using censurv_test::failing_allocations;
  if (failing_allocations > 0) {
    if (allocations_first > 0) {
      --allocations_first;
    } else {
      --failing_allocations;
      throw std::bad_alloc();
    }
  }
  if (void* p = std::malloc(bytes != 0 ? bytes : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// <new> declares the sized form only where sized deallocation is on.
void operator delete(void* p, std::size_t) noexcept;
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
