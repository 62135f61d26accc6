#include "python/pyrt/boundary.hpp"

#include <exception>
#include <new>

#include "core/error.hpp"
#include "python/errors.hpp"
#include "python/pyrt/ref.hpp"

namespace vormid::pyrt {

void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const PythonError& e) {
    e.restore();
  } catch (const GFError& e) {
    py::gf_error_to_py_err(e).restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    // InternalError and every other C++ failure: a broken invariant.
    set_error(PyExc_SystemError, e.what());
  } catch (...) {
    set_error(PyExc_SystemError, "unknown C++ exception");
  }
}

}  // namespace vormid::pyrt
