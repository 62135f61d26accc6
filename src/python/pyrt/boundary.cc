#include "python/pyrt/boundary.hpp"

#include <atomic>
#include <new>
#include <stdexcept>

#include "python/pyrt/ref.hpp"

namespace vormid::pyrt {
namespace {

std::atomic<ExceptionTranslator> g_translator{nullptr};

}  // namespace

void set_exception_translator(ExceptionTranslator translator) noexcept {
  g_translator.store(translator, std::memory_order_release);
}

void set_error_from_current_exception() noexcept {
  const std::exception_ptr error = std::current_exception();
  try {
    std::rethrow_exception(error);
  } catch (const PythonError& e) {
    e.restore();
    return;
  } catch (...) {
  }
  const ExceptionTranslator translate = g_translator.load(std::memory_order_acquire);
  if (translate != nullptr && translate(error)) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {  // std::bad_array_new_length too
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    // A container asked for more elements than it can ever hold: a size that does not
    // fit, like a failed allocation, not a broken invariant.
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    // InternalError and every other C++ failure: a broken invariant.
    set_error(PyExc_SystemError, e.what());
  } catch (...) {
    set_error(PyExc_SystemError, "unknown C++ exception");
  }
}

}  // namespace vormid::pyrt
