// How a GFError becomes a Python exception.
#pragma once

#include <string>

#include "core/error.hpp"
#include "python/pyrt/python.hpp"

namespace vormid::py {

// A Python exception not raised yet: a builtin exception class and its one message.
struct PyErrSpec {
  PyObject* type;  // borrowed builtin class (PyExc_...)
  std::string message;

  // Makes `type(message)` the pending Python error. Never throws.
  void restore() const noexcept;
};

// The builtin exception class of an error variant.
PyObject* exception_class(ErrorKind kind) noexcept;

// The one way a GFError becomes a Python exception: the class chosen by the variant, the
// error's own text as the only argument (an OSError gets no errno or filename, a KeyError
// holds the plain message). An operating-system error of permission (EACCES, EPERM) is
// a PermissionError, the OSError that Python's own open() raises there, so callers can
// tell a refused file from a failed one. Never fails.
PyErrSpec gf_error_to_py_err(GFError error);

// Installs the translator that makes the exception boundary (pyrt/boundary.hpp) raise
// every GFError through gf_error_to_py_err, an AllocationFailure as MemoryError with its
// text (a plain std::bad_alloc stays the boundary's bare MemoryError), and an
// interrupted call (Interrupted) with the exception its signal handler raised. The
// module calls it at import.
void register_error_translator() noexcept;

}  // namespace vormid::py
