// Tasks run side by side whose failure is reported as a serial loop would report it:
// the first failure in a fixed order, whatever the workers did.
//
// Two faces:
//   run_each(count, task)  runs task(0) .. task(count - 1) on the pool (pool.hpp) and,
//                          once every task has returned, rethrows the failure of the
//                          lowest index that failed.
//   run_each_with(count, make_state, task)
//                          the same for task(state, i), with a state that make_state()
//                          makes once for each run of tasks a worker takes (a codec's
//                          context, reused from task to task).
//   TaskFailures           one slot per failure a parallel step may meet, filled by
//                          capture() from any thread; the caller rethrows slot by slot,
//                          each at the point of its own order (a reader that reports a
//                          block's failure only after checks of its own between the
//                          blocks, or a task of several stages with a slot each).
//
// Why the failure reported cannot depend on the number of workers or their timing:
// every task runs to its end (a failure skips no other task, and nothing is cancelled),
// every failure is kept in a slot of its own, and the slots are read only once the
// parallel step has returned. What is reported is thus decided by which tasks fail,
// never by the thread that ran them, the order they ran in or how the indices were cut
// into chunks. The failures of later tasks (later slots) are dropped: the caller sees
// the one failure a serial loop in that order would have met first. That holds when
// the tasks are independent; a task that fails because another one did is the
// caller's to order.
//
// Interrupted (interrupt.hpp) is kept like any failure, but it is reported first:
// run_each, and every rethrow of a TaskFailures, throw Interrupted when any capture
// met it, whatever its slot. The checker that raised it has left the user's signal
// pending, and another failure reported in its place would swallow the Ctrl-C. Since
// nothing a task could report would then be seen, the tasks not yet begun once it is
// kept are skipped (capture() returns false without running them), so that the step
// ends soon after the Ctrl-C; no task is cut short. An interruption depends on timing
// by its nature: only a step that is not interrupted reports a fixed failure. A caller
// of TaskFailures therefore rethrows a slot (any slot) right after the parallel step,
// before checks of its own can fail.
//
// Thread-safety: capture() may run on several threads at once for distinct slots; the
// rethrows run after the parallel step, on one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <vector>

#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"

namespace vormid {

class TaskFailures {
 public:
  explicit TaskFailures(std::size_t slots) : failures_(slots) {}
  TaskFailures(const TaskFailures&) = delete;
  TaskFailures& operator=(const TaskFailures&) = delete;

  // Runs fn(); what it throws is kept in `slot` (replacing what the slot held) instead
  // of thrown. Returns whether fn returned, so that the next stage of a task runs only
  // after its stage before succeeded. Once any capture has met Interrupted, fn is not
  // run and false is returned.
  template <class F>
  bool capture(std::size_t slot, F&& fn) noexcept {
    if (interrupted_.load(std::memory_order_relaxed)) return false;
    try {
      fn();
      return true;
    } catch (const Interrupted&) {
      interrupted_.store(true, std::memory_order_relaxed);
      failures_[slot] = std::current_exception();
    } catch (...) {
      failures_[slot] = std::current_exception();
    }
    return false;
  }

  // Throws Interrupted when any capture met it; else rethrows the failure kept in
  // `slot`, if there is one.
  void rethrow(std::size_t slot) const {
    rethrow_interrupted();
    if (failures_[slot]) std::rethrow_exception(failures_[slot]);
  }

  // Throws Interrupted when any capture met it; else rethrows the failure of the
  // lowest slot that holds one, if any.
  void rethrow_first() const {
    rethrow_interrupted();
    for (const std::exception_ptr& failure : failures_) {
      if (failure) std::rethrow_exception(failure);
    }
  }

 private:
  void rethrow_interrupted() const {
    if (interrupted_.load(std::memory_order_relaxed)) throw Interrupted();
  }

  std::vector<std::exception_ptr> failures_;
  std::atomic<bool> interrupted_{false};
};

// Calls task(state, i) for every i below `count` on the pool, `state` made by
// make_state() once per run of indices a worker takes, then rethrows the failure of
// the lowest failing index (Interrupted before any other). See above. A failure of
// make_state itself is not a task's: it leaves the pool as it was thrown.
template <class MakeState, class Task>
void run_each_with(std::size_t count, MakeState&& make_state, Task&& task) {
  TaskFailures failures(count);
  pool::parallel_for(0, count, 1, [&](std::size_t lo, std::size_t hi) {
    auto state = make_state();
    for (std::size_t i = lo; i < hi; ++i) failures.capture(i, [&] { task(state, i); });
  });
  failures.rethrow_first();
}

// Calls task(i) for every i below `count` on the pool, then rethrows the failure of
// the lowest failing index (Interrupted before any other). See above.
template <class Task>
void run_each(std::size_t count, Task&& task) {
  run_each_with(
      count, [] { return 0; }, [&](int, std::size_t i) { task(i); });
}

}  // namespace vormid
