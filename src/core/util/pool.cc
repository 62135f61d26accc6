#include "core/util/pool.hpp"

#include <mutex>

#include <oneapi/tbb/task_scheduler_observer.h>

namespace vormid::pool {
namespace {

std::atomic<int> g_single_scopes{0};

thread_local bool t_worker = false;

// Marks the worker threads while they take part in the shared arena. A thread that
// calls in joins as a non-worker and stays unmarked.
class WorkerMarks final : public tbb::task_scheduler_observer {
 public:
  explicit WorkerMarks(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) {
    observe(true);
  }
  void on_scheduler_entry(bool is_worker) override {
    if (is_worker) t_worker = true;
  }
  void on_scheduler_exit(bool is_worker) override {
    if (is_worker) t_worker = false;
  }
};

tbb::task_arena& shared_arena() {
  // Constructed on first use, initialised once, kept until exit; the worker marks are
  // in place before any work enters, and go before the arena at exit (made after it).
  static tbb::task_arena arena;
  static std::once_flag once;
  std::call_once(once, [] {
    arena.initialize();
    static WorkerMarks marks(arena);
  });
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

bool on_worker_thread() { return t_worker; }

std::size_t concurrency() {
  return static_cast<std::size_t>(detail::active_arena().max_concurrency());
}

SingleWorkerScope::SingleWorkerScope() { g_single_scopes.fetch_add(1, std::memory_order_acq_rel); }
SingleWorkerScope::~SingleWorkerScope() { g_single_scopes.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace vormid::pool
