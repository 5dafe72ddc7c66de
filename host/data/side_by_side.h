// Running a few pieces of one job side by side on threads of their own.
#pragma once
#include <cstddef>
#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace halvex {

// Runs body(k) for k = 0 .. count-1: piece 0 on the calling thread, every
// other piece on a thread of its own (or on the calling thread when no thread
// can be had). Returns when all are done; the first exception of a piece, in
// piece order, is thrown again.
template <class Body>
void run_side_by_side(size_t count, Body&& body) {
  std::vector<std::exception_ptr> failures(count);
  auto run = [&](size_t k) {
    try {
      body(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(count);
  for (size_t k = 1; k < count; ++k) {
    try {
      workers.emplace_back(run, k);
    } catch (const std::system_error&) {
      run(k);
    }
  }
  if (count > 0) run(0);
  for (std::thread& w : workers) w.join();
  for (const std::exception_ptr& e : failures)
    if (e) std::rethrow_exception(e);
}

// The first position of piece k when `n` items are cut into `pieces` pieces
// of nearly equal size.
inline size_t piece_start(size_t n, size_t pieces, size_t k) { return n / pieces * k + std::min(k, n % pieces); }

}  // namespace halvex
