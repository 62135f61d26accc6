// The exception boundary: no C++ exception crosses into CPython.
//
// Every C entry point (function, method, slot, module initialiser) runs its body
// through `guard`, which turns the exception in flight into the pending Python error:
//   PythonError        -> that Python exception, unchanged
//   GFError            -> the builtin exception of the error mapping (errors.hpp)
//   std::bad_alloc     -> MemoryError
//   InternalError and any other std::exception -> SystemError with its text
#pragma once

#include <utility>

#include "python/pyrt/python.hpp"

namespace vormid::pyrt {

// Sets the pending Python error from the C++ exception being handled. Call only from
// inside a catch block.
void set_error_from_current_exception() noexcept;

// Runs `body`; when it throws, sets the Python error and returns `on_error`.
template <class R, class F>
R guard(R on_error, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    set_error_from_current_exception();
    return on_error;
  }
}

// The usual form for entry points returning an object (null on error).
template <class F>
PyObject* guard(F&& body) noexcept {
  return guard<PyObject*>(nullptr, std::forward<F>(body));
}

}  // namespace vormid::pyrt
