// Text signatures and the argument binding of functions and methods.
//
// A text signature such as "edge(edge_type=None, *, alias=None, optional=False)" is
// the single description of a callable: it becomes the head of the docstring (so
// `inspect.signature` reports it) and drives the binding of positional and keyword
// arguments with CPython's own messages for builtins:
//   "f() takes at most 2 arguments (3 given)"
//   "f() takes at most 1 keyword argument (2 given)"
//   "f() takes no positional arguments"
//   "f() takes at most 1 positional argument (2 given)" ("exactly" when none is optional)
//   "f() missing required argument 'name' (pos 1)"
//   "argument for f() given by name ('alias') and position (1)"
//   "'foo' is an invalid keyword argument for f()"
// A leading "$self" or "$cls" marks a method or class method; "*" starts the
// keyword-only parameters. Defaults may be None, True, False, an int, a float or a
// string literal in single or double quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "python/pyrt/ref.hpp"

namespace vormid::pyrt {

struct Param {
  std::string name;
  PyObject* default_value = nullptr;  // null: required; else an immortal reference
  bool keyword_only = false;
};

class Signature {
 public:
  enum class Receiver { None, Self, Cls };

  // Parses a text signature; a malformed one is an internal error (it is a constant of
  // the program). Creates the default objects, so the interpreter must be running.
  static const Signature& parse(std::string_view text);

  const std::string& name() const { return name_; }
  const std::string& text() const { return text_; }
  Receiver receiver() const { return receiver_; }
  const std::vector<Param>& params() const { return params_; }

  // Binds a vectorcall argument list to the parameters: out[i] receives a borrowed
  // reference to the value of params()[i], given or default. Throws PythonError with the
  // standard TypeError when the arguments do not fit.
  void bind(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;

 private:
  Signature() = default;
  [[noreturn]] void fail(const std::string& message) const;

  std::string text_;
  std::string name_;
  Receiver receiver_ = Receiver::None;
  std::vector<Param> params_;
  Py_ssize_t max_positional_ = 0;
  Py_ssize_t min_positional_ = 0;
};

}  // namespace vormid::pyrt
