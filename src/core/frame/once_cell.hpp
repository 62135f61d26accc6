// A cell filled at most once, on first use, safely from several threads.
//
// The first caller of get_or_build() runs the builder while later callers wait on a
// mutex; once filled, reads are one acquire load. If the builder throws, the cell
// stays empty and the exception reaches that caller; the next call builds again.
// Not copyable or movable: an owner that is copied gives the copy a new, empty cell.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace vormid {

template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The value, or nullptr while the cell is empty. Never blocks.
  const T* get() const { return ready_.load(std::memory_order_acquire); }

  // The value, built by `build()` (which returns a T) if the cell is empty.
  template <class Build>
  const T& get_or_build(Build&& build) {
    if (const T* v = get()) return *v;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const T* v = ready_.load(std::memory_order_relaxed)) return *v;
    value_ = std::make_unique<const T>(build());
    ready_.store(value_.get(), std::memory_order_release);
    return *value_;
  }

 private:
  std::atomic<const T*> ready_{nullptr};
  std::mutex mutex_;
  std::unique_ptr<const T> value_;
};

}  // namespace vormid
