/*
 * Turns core errors into pending Python exceptions. exception_class picks a builtin class for each
 * ErrorKind, gf_error_to_py_err narrows permission failures and pairs the class with the error's
 * text, and PyErrSpec::restore makes that pending. translate_system_error, installed by
 * register_error_translator, rethrows a captured exception to find its type, and returns false for
 * any other type so it is not handled here.
 */
#include "python/errors.hpp"

#include <cerrno>
#include <exception>

#include "core/allocation_failure.hpp"
#include "core/util/interrupt.hpp"
#include "python/pyrt/boundary.hpp"
#include "python/pyrt/ref.hpp"

namespace vormid::py {

void PyErrSpec::restore() const noexcept { pyrt::set_error(type, message); }

PyObject* exception_class(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::ReservedColumnType:
    case ErrorKind::TypeMismatch:
    case ErrorKind::CannotInferType:
    case ErrorKind::TypeInferenceFailed:
    case ErrorKind::InvalidType:
    case ErrorKind::InvalidCast:
    case ErrorKind::DefaultTypeMismatch:
      return PyExc_TypeError;
    case ErrorKind::NodeNotFound:
    case ErrorKind::EdgeNotFound:
    case ErrorKind::ColumnNotFound:
    case ErrorKind::InvalidPatternAlias:
      return PyExc_KeyError;
    case ErrorKind::ConnectorError:
      return PyExc_RuntimeError;
    case ErrorKind::UnsupportedOperation:
      return PyExc_NotImplementedError;
    case ErrorKind::IoError:
      return PyExc_OSError;
    // Any kind not listed above becomes ValueError.
    default:
      return PyExc_ValueError;
  }
}

PyErrSpec gf_error_to_py_err(GFError error) {
  PyObject* type = exception_class(error.kind());
  // For example, an IoError with os_code EACCES becomes PermissionError, while one with ENOENT
  // stays OSError.
  if (error.kind() == ErrorKind::IoError &&
      (error.io().os_code == EACCES || error.io().os_code == EPERM)) {
    type = PyExc_PermissionError;
  }
  return PyErrSpec{type, error.text()};
}

namespace {

bool translate_system_error(const std::exception_ptr& error) noexcept {
  try {
    // Rethrowing is the only way to test the type held by an exception_ptr; the catch clauses are
    // tried in order.
    std::rethrow_exception(error);
  } catch (const GFError& e) {
    gf_error_to_py_err(e).restore();
    return true;
  } catch (const AllocationFailure& e) {
    pyrt::set_error(PyExc_MemoryError, e.what());
    return true;
  } catch (const Interrupted&) {
    // The checker left what the signal handler raised pending; KeyboardInterrupt
    // stands in should anything have taken it on the way out.
    if (PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_KeyboardInterrupt);
    return true;
  } catch (...) {
    // Returning false means this translator did not handle the exception.
    return false;
  }
}

}  // namespace

void register_error_translator() noexcept {
  pyrt::set_exception_translator(&translate_system_error);
}

}  // namespace vormid::py
