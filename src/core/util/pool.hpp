// The one process-wide data-parallel worker pool.
//
// Parallel steps of the core (the editable graph's compaction, algorithms, COO export)
// run through these helpers, never through threads of their own. The pool is a oneTBB
// task arena created on the first parallel call and kept until the process exits; the
// calling thread joins the work and returns when it is complete. Work runs isolated
// (`this_task_arena::isolate`), so a thread waiting inside one of these calls never
// picks up an unrelated outer task; that keeps once-only builds that run a parallel
// step safe when they are entered from a pool worker.
//
// Results must not depend on the number of workers: callers write into disjoint
// slices or join partial results in a fixed order.
//
// Exceptions thrown by the work functions reach the caller (one of them, if several
// chunks throw); run_each.hpp reports the first in a fixed order instead. Pool workers
// never touch Python objects.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>
#include <oneapi/tbb/task_arena.h>

namespace vormid::pool {

namespace detail {
// The arena the helpers use now: the shared pool, or a one-slot arena while a
// SingleWorkerScope is alive.
tbb::task_arena& active_arena();
}  // namespace detail

// Number of threads that may take part in a parallel step (1 inside a
// SingleWorkerScope). Creates the pool on first use. Thread-safe.
std::size_t concurrency();

// Whether the current thread is one of the pool's workers (not a thread that called
// in and joined the work). Thread-safe.
bool on_worker_thread();

// While an object of this type is alive (in any thread), every helper runs on the
// calling thread alone. Meant for tests that compare a parallel result with the
// one-worker result. Scopes nest; thread-safe.
class SingleWorkerScope {
 public:
  SingleWorkerScope();
  ~SingleWorkerScope();
  SingleWorkerScope(const SingleWorkerScope&) = delete;
  SingleWorkerScope& operator=(const SingleWorkerScope&) = delete;
};

// Runs `fn()` inside the pool, isolated; returns when it has finished. Use it to run
// several TBB algorithms under one arena entry.
template <class F>
void run(F&& fn) {
  detail::active_arena().execute([&] { tbb::this_task_arena::isolate([&] { fn(); }); });
}

// Calls `fn(lo, hi)` for disjoint chunks [lo, hi) covering [begin, end), each at
// least `grain` long (but the last), possibly on several threads at once.
template <class F>
void parallel_for(std::size_t begin, std::size_t end, std::size_t grain, F&& fn) {
  if (begin >= end) return;
  if (grain == 0) grain = 1;
  if (end - begin <= grain) {
    fn(begin, end);  // one chunk: no need to enter the arena
    return;
  }
  run([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) { fn(r.begin(), r.end()); });
  });
}

// Sorts [first, last) with `less` (a strict weak ordering) on the pool. Unstable:
// give `less` a total order when the result must not depend on the workers.
template <class It, class Less>
void parallel_sort(It first, It last, Less less) {
  run([&] { tbb::parallel_sort(first, last, less); });
}

}  // namespace vormid::pool
