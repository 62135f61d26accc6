#include "core/util/interrupt.hpp"

#include <atomic>

#include "core/util/pool.hpp"

namespace vormid {
namespace {

std::atomic<InterruptChecker> g_checker{nullptr};

}  // namespace

void set_interrupt_checker(InterruptChecker checker) noexcept {
  g_checker.store(checker, std::memory_order_release);
}

void check_interrupt() {
  const InterruptChecker checker = g_checker.load(std::memory_order_acquire);
  if (checker == nullptr || pool::on_worker_thread()) return;
  // The first call on a thread consults the checker at once.
  thread_local std::chrono::steady_clock::time_point last{};
  const auto now = std::chrono::steady_clock::now();
  if (now - last < kInterruptPeriod) return;
  last = now;
  if (checker()) throw Interrupted();
}

}  // namespace vormid
