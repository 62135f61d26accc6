#include "core/util/interrupt.hpp"

#include <atomic>

#include "core/util/pool.hpp"

namespace vormid {
namespace {

std::atomic<InterruptChecker> g_checker{nullptr};

// The last consultation on this thread; the first call on a thread consults at once.
thread_local std::chrono::steady_clock::time_point t_last{};

// The checker when it may be consulted here: installed, and this is not a pool worker.
InterruptChecker checker_here() {
  const InterruptChecker checker = g_checker.load(std::memory_order_acquire);
  return checker == nullptr || pool::on_worker_thread() ? nullptr : checker;
}

void consult(InterruptChecker checker, std::chrono::steady_clock::time_point now) {
  t_last = now;
  if (checker()) throw Interrupted();
}

}  // namespace

void set_interrupt_checker(InterruptChecker checker) noexcept {
  g_checker.store(checker, std::memory_order_release);
}

void check_interrupt() {
  const InterruptChecker checker = checker_here();
  if (checker == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - t_last < kInterruptPeriod) return;
  consult(checker, now);
}

void check_interrupt_now() {
  const InterruptChecker checker = checker_here();
  if (checker != nullptr) consult(checker, std::chrono::steady_clock::now());
}

}  // namespace vormid
