// The exception boundary: no C++ exception crosses into CPython.
//
// Every C entry point (function, method, slot, module initialiser) runs its body
// through `guard`, which turns the exception in flight into the pending Python error:
//   PythonError        -> that Python exception, unchanged
//   an exception the installed translator knows -> what the translator sets (the
//                         module installs one for its own error type at import)
//   std::bad_alloc (std::bad_array_new_length included), std::length_error
//                      -> MemoryError (a size that does not fit memory or a container)
//   any other std::exception (internal errors included) -> SystemError with its text
//   anything else      -> SystemError "unknown C++ exception"
#pragma once

#include <exception>
#include <utility>

#include "python/pyrt/python.hpp"

namespace vormid::pyrt {

// Turns an exception of the binding's user into a Python error: sets the pending
// Python error and returns true when it knows the exception, returns false (setting
// nothing) otherwise.
using ExceptionTranslator = bool (*)(const std::exception_ptr& error) noexcept;

// Installs the translator `guard` tries after PythonError; replaces any earlier one.
// Call at import, with the interpreter lock held.
void set_exception_translator(ExceptionTranslator translator) noexcept;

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
