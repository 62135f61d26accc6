// Letting the host's other threads run while this thread waits on a peer.
//
// An open, read or write of a FIFO or a character device waits for another party: a
// reader to drain the pipe, a writer to fill it, a terminal. That party may be a
// thread of the host program that needs the host's lock to run (the interpreter lock,
// held for the whole of every call into the core); holding the lock through the wait
// would then never end. The binding registers two hooks once, at import: one that
// lets the lock go and one that takes it back, and blocking_call(fn) runs fn between
// them. Nothing else about the lock changes: a regular file is read and written with
// the lock held, as every other step is.
//
// Rules for fn:
//   - it is one system call and nothing more: it touches nothing the lock guards (no
//     object of the host, no interrupt check) and does not throw;
//   - errno as fn left it is what the caller reads afterwards (taking the lock back may
//     change errno; blocking_call restores it), so `if (n < 0 && errno == EINTR)`
//     works as after a plain call.
// A signal that interrupts fn (EINTR) is handled by the caller once the lock is back:
// check_interrupt_now (interrupt.hpp) then runs the host's handlers with the lock held.
//
// Threads: the hooks run only on a thread that is not one of the pool's workers (the
// thread that called in, the one that holds the lock); on a worker, and without hooks
// (C++ tests, fuzz targets), fn simply runs.
#pragma once

#include <cerrno>

namespace vormid {

// The two hooks: one lets the host's lock go and returns what the other needs to take
// it back.
struct BlockingHooks {
  void* (*release)() noexcept = nullptr;
  void (*reacquire)(void* saved) noexcept = nullptr;
};

// Installs the hooks (null removes them). `hooks` must outlive every call (a constant
// of static storage). Thread-safe; meant for start-up.
void set_blocking_hooks(const BlockingHooks* hooks) noexcept;

namespace detail {

// The hooks when they apply on this thread; none otherwise.
BlockingHooks blocking_hooks_here() noexcept;

}  // namespace detail

// Runs fn() with the host's lock let go (see above) and returns what it returned.
template <class F>
auto blocking_call(F&& fn) noexcept -> decltype(fn()) {
  const BlockingHooks hooks = detail::blocking_hooks_here();
  if (hooks.release == nullptr) return fn();
  void* saved = hooks.release();
  auto result = fn();
  const int error = errno;
  hooks.reacquire(saved);
  errno = error;
  return result;
}

}  // namespace vormid
