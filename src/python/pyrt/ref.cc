/*
 * Wraps the CPython C API for code that unwinds through C++ frames. A failed API call is turned
 * into a thrown PythonError, which holds the normalized exception instance until restore() makes
 * it the pending error again. Helpers convert between UTF-8 text and str objects, and they use
 * check() so that a null result becomes a throw.
 */
#include "python/pyrt/ref.hpp"

namespace vormid::pyrt {

PythonError::PythonError() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* tb = nullptr;
  // PyErr_Fetch hands over the three references and clears the indicator, so this object now owns
  // them.
  PyErr_Fetch(&type, &value, &tb);
  // Throwing with nothing pending still yields an exception object: a SystemError is set and
  // fetched in its place.
  if (type == nullptr) {
    PyErr_SetString(PyExc_SystemError, "error return without exception set");
    PyErr_Fetch(&type, &value, &tb);
  }
  PyErr_NormalizeException(&type, &value, &tb);
  // The traceback is stored on the instance, so keeping only the value loses nothing, and
  // restore() reads it back from there.
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  value_ = Ref::steal(value);
}

PythonError::PythonError(Ref exception) : value_(std::move(exception)) {}

bool PythonError::matches(PyObject* exc_type) const noexcept {
  return PyErr_GivenExceptionMatches(value_.get(), exc_type) != 0;
}

std::string PythonError::type_name() const { return pyrt::type_name(value_.get()); }

std::string PythonError::message() const {
  // Failures here are swallowed rather than thrown, because message() is used while an error is
  // already being reported.
  PyObject* s = PyObject_Str(value_.get());
  const char* text = nullptr;
  Py_ssize_t size = 0;
  if (s != nullptr) text = PyUnicode_AsUTF8AndSize(s, &size);
  if (text == nullptr) {
    // Clears the error raised by str() or the UTF-8 conversion, so none is left pending after the
    // fallback text is returned.
    PyErr_Clear();
    Py_XDECREF(s);
    return "<exception str() failed>";
  }
  // The UTF-8 buffer belongs to `s`, so it is copied before `s` is released.
  std::string out(text, static_cast<std::size_t>(size));
  Py_DECREF(s);
  return out;
}

void PythonError::restore() const noexcept {
  PyObject* value = value_.get();
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
  Py_INCREF(type);
  Py_INCREF(value);
  // PyErr_Restore steals all three references, hence the increfs above; PyException_GetTraceback
  // already returns a new reference.
  PyErr_Restore(type, value, PyException_GetTraceback(value));
}

void set_error(PyObject* exc_type, std::string_view message) noexcept {
  PyObject* text =
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  // With "replace" decoding, a null result here can only mean out of memory.
  if (text == nullptr) return;  // MemoryError is pending
  PyErr_SetObject(exc_type, text);
  Py_DECREF(text);
}

void throw_python_error() { throw PythonError(); }

void raise(PyObject* exc_type, std::string_view message) {
  Ref text = str(message);
  // Builds the instance by calling the type with the text; if that call fails, its error is thrown
  // instead.
  throw PythonError(check(PyObject_CallFunctionObjArgs(exc_type, text.get(), nullptr)));
}

Ref str(std::string_view text) {
  return check(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

std::string_view utf8(PyObject* str_object) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str_object, &size);
  if (data == nullptr) throw_python_error();
  // The view points into the str object's cached UTF-8 buffer and is valid only while that object
  // lives.
  return {data, static_cast<std::size_t>(size)};
}

std::string to_text(PyObject* o) {
  Ref s = check(PyObject_Str(o));
  // The view is copied into a std::string while `s` is still alive.
  return std::string(utf8(s.get()));
}

std::string type_name(PyObject* o) {
  Ref name = check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__name__"));
  return to_text(name.get());
}

Ref import_module(const char* module_name) { return check(PyImport_ImportModule(module_name)); }

Ref getattr(PyObject* o, const char* name) { return check(PyObject_GetAttrString(o, name)); }

}  // namespace vormid::pyrt
