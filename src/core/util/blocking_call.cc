#include "core/util/blocking_call.hpp"

#include <atomic>

#include "core/util/pool.hpp"

namespace vormid {
namespace {

// Both hooks in one record, so a reader never pairs one hook with another's.
std::atomic<const BlockingHooks*> g_hooks{nullptr};

}  // namespace

void set_blocking_hooks(const BlockingHooks* hooks) noexcept {
  g_hooks.store(hooks, std::memory_order_release);
}

namespace detail {

BlockingHooks blocking_hooks_here() noexcept {
  const BlockingHooks* hooks = g_hooks.load(std::memory_order_acquire);
  if (hooks == nullptr || pool::on_worker_thread()) return {};
  return *hooks;
}

}  // namespace detail

}  // namespace vormid
