#include "core/util/pool.hpp"

#include <mutex>

namespace vormid::pool {
namespace {

std::atomic<int> g_single_scopes{0};

tbb::task_arena& shared_arena() {
  // Constructed on first use, initialised once, kept until exit.
  static tbb::task_arena arena;
  static std::once_flag once;
  std::call_once(once, [] { arena.initialize(); });
  return arena;
}

tbb::task_arena& single_arena() {
  // One slot, reserved for the calling thread: no worker joins.
  static tbb::task_arena arena(1, 1);
  static std::once_flag once;
  std::call_once(once, [] { arena.initialize(); });
  return arena;
}

}  // namespace

namespace detail {
tbb::task_arena& active_arena() {
  return g_single_scopes.load(std::memory_order_acquire) > 0 ? single_arena() : shared_arena();
}
}  // namespace detail

std::size_t concurrency() {
  return static_cast<std::size_t>(detail::active_arena().max_concurrency());
}

SingleWorkerScope::SingleWorkerScope() { g_single_scopes.fetch_add(1, std::memory_order_acq_rel); }
SingleWorkerScope::~SingleWorkerScope() { g_single_scopes.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace vormid::pool
