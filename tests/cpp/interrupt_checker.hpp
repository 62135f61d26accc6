// A checker for the tests of interruption: it counts its consultations, notes the
// threads that consult it, and says stop when the test says so.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "core/util/interrupt.hpp"

namespace vormid::testing {

inline std::atomic<int> g_consulted{0};
inline std::atomic<bool> g_stop{false};
inline std::mutex g_threads_mutex;
inline std::set<std::thread::id> g_threads;

inline bool test_checker() noexcept {
  ++g_consulted;
  {
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    g_threads.insert(std::this_thread::get_id());
  }
  return g_stop.load();
}

// Installs the test checker for the test's length; the next check_interrupt consults it.
class CheckerScope {
 public:
  explicit CheckerScope(bool stop) {
    g_consulted = 0;
    g_stop = stop;
    g_threads.clear();
    set_interrupt_checker(&test_checker);
    std::this_thread::sleep_for(kInterruptPeriod);
  }
  ~CheckerScope() { set_interrupt_checker(nullptr); }
};

}  // namespace vormid::testing
