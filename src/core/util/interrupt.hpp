// Stopping a long call from outside, as a user's Ctrl-C in the interpreter does.
//
// The binding registers a checker once, at import (the Python module's checker runs
// the interpreter's signal handlers and says whether one raised). Long-running work
// calls check_interrupt() between pieces of work: in every loop whose length the
// caller's data or arguments decide (iterations, sources, frontiers, hops, batches of
// results). The checker is consulted
//   - only on a thread that is not one of the pool's workers: the thread that called
//     into the core, the only one that may touch what the checker needs (the
//     interpreter lock), and
//   - at most once per kInterruptPeriod on that thread, so the checker's cost never
//     shows however often the loop calls (check_interrupt_now, for a system call that
//     a signal interrupted, consults it at once).
// When the checker says stop, check_interrupt throws Interrupted, which unwinds the
// call as any failure does: what was built so far is released, nothing half-done is
// returned. The binding turns Interrupted into the error the checker left pending
// (KeyboardInterrupt for Ctrl-C). Without a checker (C++ tests, fuzz targets) nothing
// is ever interrupted.
//
// A call costs a relaxed load, a thread-local flag and a clock read: put it between
// pieces of work of a microsecond or more (per source, per hop, per iteration, per
// batch of rows), never per edge; InterruptEvery spaces the calls of finer loops.
// Calls from inside pool tasks are allowed and do nothing on workers, but only the
// calling thread's share of the work would check: prefer the serial steps between
// parallel ones.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>

namespace vormid {

// Thrown by check_interrupt when the registered checker asks to stop. Not a GFError:
// nothing that recovers from a failed step (a plan run again as written, a refused
// input skipped) may catch it.
class Interrupted final : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// True: stop now. Called on the calling thread only (never on a pool worker).
using InterruptChecker = bool (*)() noexcept;

// The longest time between two consultations of the checker on one thread.
inline constexpr std::chrono::milliseconds kInterruptPeriod{10};

// Installs the checker (null removes it). Thread-safe; meant for start-up.
void set_interrupt_checker(InterruptChecker checker) noexcept;

// Throws Interrupted when the checker, consulted now (see above), asks to stop.
void check_interrupt();

// As check_interrupt, but the checker is consulted whatever the time since the last
// consultation: for a system call that failed with EINTR. A signal arrived, and its
// handler must run before the call is retried; skipping it would make a blocking call
// (an open of a FIFO, a read of a pipe) deaf to Ctrl-C.
void check_interrupt_now();

// check_interrupt() once every `steps` calls of step(): for a loop of many short steps
// (a path search, a row loop), where a clock read per step would show.
class InterruptEvery {
 public:
  explicit InterruptEvery(std::uint32_t steps) : steps_(steps == 0 ? 1 : steps), left_(steps_) {}
  void step() {
    if (--left_ == 0) {
      left_ = steps_;
      check_interrupt();
    }
  }

 private:
  std::uint32_t steps_;
  std::uint32_t left_;
};

}  // namespace vormid
