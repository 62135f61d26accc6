/*
 * Supplies the core's blocking-call hooks, which release the interpreter lock before a waiting
 * system call and restore it afterwards.
 */
#include "python/blocking_call.hpp"

#include "core/util/blocking_call.hpp"
#include "python/pyrt/python.hpp"

namespace vormid::py {
namespace {

// The saved thread state must go back to reacquire_lock on this same thread.
void* release_lock() noexcept { return PyEval_SaveThread(); }

void reacquire_lock(void* saved) noexcept {
  PyEval_RestoreThread(static_cast<PyThreadState*>(saved));
}

constexpr BlockingHooks kLockHooks{&release_lock, &reacquire_lock};

}  // namespace

void register_blocking_hooks() noexcept { set_blocking_hooks(&kLockHooks); }

}  // namespace vormid::py
