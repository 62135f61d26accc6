// A vector whose elements start uninitialised: for buffers that parallel passes write
// in full (scatter targets, per-row numbers, index vectors), where zeroing them first
// would be a serial pass over fresh memory for nothing. Resizing leaves trivial
// elements unwritten; everything else behaves as std::vector.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vormid {

namespace scatter_detail {

template <class T>
struct NoInit : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoInit<U>;
  };
  NoInit() = default;
  template <class U>
  NoInit(const NoInit<U>&) {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace scatter_detail

template <class T>
using ScatterBuffer = std::vector<T, scatter_detail::NoInit<T>>;

}  // namespace vormid
