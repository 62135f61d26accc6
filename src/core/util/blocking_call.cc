#include "core/util/blocking_call.hpp"

#include <atomic>

#include "core/util/pool.hpp"

namespace vormid {
namespace {

// Both hooks in one record, so a reader never pairs one hook with the other's old value.
std::atomic<const detail::BlockingHooks*> g_hooks{nullptr};

}  // namespace

void set_blocking_hooks(BlockingRelease release, BlockingReacquire reacquire) noexcept {
  // Installed once per process at start-up; a record replaced later is kept (never
  // freed), since a thread may still be reading it.
  const auto* hooks = release != nullptr && reacquire != nullptr
                          ? new detail::BlockingHooks{release, reacquire}
                          : nullptr;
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
