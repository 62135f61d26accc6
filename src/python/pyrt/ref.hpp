// Owned references and Python exceptions travelling through C++ frames.
//
// Every function here must be called with the interpreter lock held.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "python/pyrt/python.hpp"

namespace vormid::pyrt {

// An owned reference, or none. Copying takes a new reference; destruction drops it.
class Ref {
 public:
  Ref() noexcept = default;
  // Takes over a new reference (null allowed).
  static Ref steal(PyObject* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Takes a new reference to a borrowed object (null allowed).
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return steal(p);
  }

  Ref(const Ref& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  // Hands the reference to the caller.
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// A Python exception taken out of the interpreter's error indicator so that it can
// unwind C++ frames; the exception boundary (boundary.hpp) puts it back.
class PythonError : public std::exception {
 public:
  // Takes the pending Python error; when none is pending, a SystemError stands in.
  PythonError();
  // Wraps an exception instance.
  explicit PythonError(Ref exception);

  const char* what() const noexcept override { return "Python exception"; }

  // The exception instance (never null).
  PyObject* value() const noexcept { return value_.get(); }
  // True when the exception is an instance of `exc_type` (or of a subclass).
  bool matches(PyObject* exc_type) const noexcept;
  // `type(exception).__name__`.
  std::string type_name() const;
  // `str(exception)`, or the text "<exception str() failed>" when that fails.
  std::string message() const;
  // Makes this exception the interpreter's pending error again.
  void restore() const noexcept;

 private:
  Ref value_;
};

// Makes `exc_type(message)` the pending Python error (text that is not UTF-8 is
// decoded with replacement characters).
void set_error(PyObject* exc_type, std::string_view message) noexcept;
// Raises the pending Python error as a PythonError.
[[noreturn]] void throw_python_error();
// Raises `exc_type(message)` as a PythonError.
[[noreturn]] void raise(PyObject* exc_type, std::string_view message);

// Takes over a new reference returned by the C API; null means a Python error is pending.
inline Ref check(PyObject* p) {
  if (p == nullptr) throw_python_error();
  return Ref::steal(p);
}
// For C API calls whose negative result always means failure (PyList_Append,
// PyObject_IsInstance, ...).
inline int check_rc(int rc) {
  if (rc < 0) throw_python_error();
  return rc;
}

// A str from UTF-8 text; bytes that are not UTF-8 become U+FFFD, so this only fails
// when memory runs out.
Ref str(std::string_view text);
// The UTF-8 text of a str object (raises for lone surrogates).
std::string_view utf8(PyObject* str_object);
// `str(o)` as UTF-8 text.
std::string to_text(PyObject* o);
// `type(o).__name__` (for messages).
std::string type_name(PyObject* o);

// `import module_name`, then getattr: `import_attr("pyarrow", "RecordBatch")`.
Ref import_module(const char* module_name);
Ref getattr(PyObject* o, const char* name);
// `o.name(*args)` with borrowed arguments.
template <class... A>
Ref call_method(PyObject* o, const char* name, A... args) {
  Ref fn = getattr(o, name);
  return check(PyObject_CallFunctionObjArgs(fn.get(), static_cast<PyObject*>(args)...,
                                            static_cast<PyObject*>(nullptr)));
}

}  // namespace vormid::pyrt
