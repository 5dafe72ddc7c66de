// Running a few pieces of one job side by side: the calling thread and a
// team of threads that the process keeps, started as they are first needed
// and asleep between jobs (starting some thirty threads for each job cost
// 1.5 to 3 ms a job, and reading a large file runs several jobs).
#pragma once
#include <cstddef>
#include <algorithm>
#include <exception>
#include <type_traits>
#include <vector>

namespace halvex {

// Runs piece(arg, k) for k = 0 .. count-1, on the calling thread and on up to
// count-1 threads of the team; returns when every piece has returned. A
// piece must not throw. With fewer threads (the system gives no more, or the
// team is busy with another caller's job, or this is called from a piece),
// the calling thread runs what is left.
void run_pieces(size_t count, void (*piece)(void*, size_t), void* arg);

// Runs body(k) for k = 0 .. count-1 side by side (see run_pieces). Returns
// when all are done; the first exception of a piece, in piece order, is
// thrown again.
template <class Body>
void run_side_by_side(size_t count, Body&& body) {
  std::vector<std::exception_ptr> failures(count);
  struct Job {
    std::remove_reference_t<Body>* body;
    std::vector<std::exception_ptr>* failures;
  } job{&body, &failures};
  run_pieces(
      count,
      [](void* arg, size_t k) {
        auto* j = static_cast<Job*>(arg);
        try {
          (*j->body)(k);
        } catch (...) {
          (*j->failures)[k] = std::current_exception();
        }
      },
      &job);
  for (const std::exception_ptr& e : failures)
    if (e) std::rethrow_exception(e);
}

// The first position of piece k when `n` items are cut into `pieces` pieces
// of nearly equal size.
inline size_t piece_start(size_t n, size_t pieces, size_t k) { return n / pieces * k + std::min(k, n % pieces); }

}  // namespace halvex
