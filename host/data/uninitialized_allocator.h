// An allocator that leaves the elements a vector is resized by as they are
// (for a type that is trivial to make): a large array that its makers write
// whole, side by side, is then never zeroed first by one thread.
#pragma once
#include <memory>
#include <new>
#include <utility>

namespace halvex {

template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace halvex
