// Locks with a broken mark, for the editable graph's edge buffers.
//
// C++ mutexes do not remember that a holder stopped half-way. These wrappers do: the
// guarded data is only reached through `with_lock` and `with_read`, and
// when the function run under the lock throws anything but a GFError (a broken
// invariant, an allocation failure), the data may be half-changed, so the lock is
// marked broken and every later taker fails with InvalidConfig carrying the lock's
// message. A GFError leaves the mark clear: the editing operations restore what they
// changed before they report one.
//
// Thread-safety: any number of threads may call these members at once. The mark is
// checked after the lock is taken, so a taker never sees data that a failed holder
// left behind.
#pragma once

#include <atomic>
#include <concepts>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace vormid {

namespace lock_detail {

// The mark and the message it reports.
class BrokenMark {
 public:
  // `message` must outlive the mark (a string literal).
  explicit BrokenMark(std::string_view message) : message_(message) {}

  // Called with the lock held: InvalidConfig (the message) when the mark is set;
  // otherwise `fn(data)`, setting the mark when it throws anything but a GFError.
  template <class F, class T>
  decltype(auto) run(F& fn, T& data) const {
    if (is_set()) throw GFError::invalid_config(std::string(message_));
    try {
      return fn(data);
    } catch (const GFError&) {
      throw;
    } catch (...) {
      set_.store(true, std::memory_order_release);
      throw;
    }
  }

  bool is_set() const { return set_.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<bool> set_{false};
  std::string_view message_;
};

}  // namespace lock_detail

// A lock over a `T`: exclusive with std::mutex; with std::shared_mutex readers may
// also share it.
template <class T, class Mutex>
class MarkedLock {
 public:
  explicit MarkedLock(std::string_view broken_message) : mark_(broken_message) {}
  MarkedLock(const MarkedLock&) = delete;
  MarkedLock& operator=(const MarkedLock&) = delete;

  // Runs `fn(T&)` under the exclusive lock and returns its result. InvalidConfig (the
  // message) when the mark is set; the exceptions of `fn` otherwise.
  template <class F>
  decltype(auto) with_lock(F&& fn) {
    std::unique_lock<Mutex> guard(mutex_);
    return mark_.run(fn, data_);
  }

  // Runs `fn(const T&)` under the shared lock. A failing reader also sets the mark
  // (a reader that stopped on a broken invariant found the data broken).
  template <class F>
    requires std::same_as<Mutex, std::shared_mutex>
  decltype(auto) with_read(F&& fn) const {
    std::shared_lock<Mutex> guard(mutex_);
    return mark_.run(fn, std::as_const(data_));
  }

  bool broken() const { return mark_.is_set(); }

 private:
  mutable Mutex mutex_;
  lock_detail::BrokenMark mark_;
  T data_{};
};

template <class T>
using MarkedMutex = MarkedLock<T, std::mutex>;
template <class T>
using MarkedSharedMutex = MarkedLock<T, std::shared_mutex>;

}  // namespace vormid
