/*
 * Implements the conversions of convert.hpp that are not templates, plus the shared error helpers
 * they use. Every failure throws, either a new Python error from raise or the pending one rethrown
 * by throw_python_error, so no caller has to check for a sentinel value. The integer helpers read
 * a value through __index__ and then check its range, so the templated integer Extract only
 * supplies its type's limits.
 */
#include "python/pyrt/convert.hpp"

#include <fmt/format.h>

#include "core/internal_error.hpp"

namespace vormid::pyrt {

void type_object_missing(std::string_view class_name) {
  // PyErr_Print reports and clears the pending error, so its cause shows before the internal error
  // stops the call.
  if (PyErr_Occurred() != nullptr) PyErr_Print();
  internal_error(fmt::format("failed to create type object for {}", class_name));
}

void raise_cannot_convert(PyObject* o, std::string_view target) {
  raise(PyExc_TypeError,
        fmt::format("'{}' object cannot be converted to '{}'", type_name(o), target));
}

std::string Extract<std::string>::from(PyObject* o) {
  if (!PyUnicode_Check(o)) raise_cannot_convert(o, "str");
  return std::string(utf8(o));
}

SecretText Extract<SecretText>::from(PyObject* o, std::string_view name) {
  if (!PyUnicode_Check(o)) raise_cannot_convert(o, "str");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (data == nullptr) {
    // Only the encode error is replaced, because it carries the secret text; any other failure,
    // such as a MemoryError, is rethrown as it is.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw_python_error();
    PyErr_Clear();
    raise(PyExc_ValueError, fmt::format("{} is not valid UTF-8", name));
  }
  return SecretText{std::string(data, static_cast<std::size_t>(size))};
}

namespace {

// NumPy's bool scalar (numpy.bool_, called numpy.bool since NumPy 2), recognised by
// name so that NumPy need not be imported.
bool is_numpy_bool(PyObject* o) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = Ref::steal(PyObject_GetAttrString(type, "__name__"));
  // A missing or non-str __module__ or __name__ clears the lookup error and counts as not NumPy.
  if (!module || !name || !PyUnicode_Check(module.get()) || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
         (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
          PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}

[[noreturn]] void raise_overflow(const char* message) { raise(PyExc_OverflowError, message); }

}  // namespace

bool Extract<bool>::from(PyObject* o) {
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  if (is_numpy_bool(o)) return check_rc(PyObject_IsTrue(o)) != 0;
  raise_cannot_convert(o, "bool");
}

double Extract<double>::from(PyObject* o) {
  double v = PyFloat_AsDouble(o);
  // -1.0 is also a valid result, so it means failure only when an error is pending.
  if (v == -1.0 && PyErr_Occurred() != nullptr) throw_python_error();
  return v;
}

std::int64_t extract_signed(PyObject* o, std::int64_t min, std::int64_t max) {
  Ref index = check(PyNumber_Index(o));
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (v == -1 && PyErr_Occurred() != nullptr) throw_python_error();
  // The overflow flag covers values beyond long long; e.g. for int8_t, 200 gives v=200 > 127 and
  // raises OverflowError.
  if (overflow != 0 || v < min || v > max) raise_overflow("int too big to convert");
  return v;
}

std::uint64_t extract_unsigned(PyObject* o, std::uint64_t max) {
  Ref index = check(PyNumber_Index(o));
  int overflow = 0;
  long long small = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (small == -1 && PyErr_Occurred() != nullptr) throw_python_error();
  // A negative overflow is below LLONG_MIN; without overflow, a negative small is a negative value
  // that fits.
  if (overflow < 0 || (overflow == 0 && small < 0)) {
    raise_overflow("can't convert negative int to unsigned");
  }
  std::uint64_t v = static_cast<std::uint64_t>(small);
  // Values above LLONG_MAX are read again as unsigned: 2**63 fits in uint64 and passes, while
  // 2**64 fails and becomes OverflowError.
  if (overflow > 0) {
    v = PyLong_AsUnsignedLongLong(index.get());
    if (PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      raise_overflow("int too big to convert");
    }
  }
  if (v > max) raise_overflow("int too big to convert");
  return v;
}

Py_ssize_t sequence_length(PyObject* o) {
  // A str passes PySequence_Check but is refused, so it is never split into characters.
  if (PyUnicode_Check(o) || !PySequence_Check(o)) raise_cannot_convert(o, "Sequence");
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0) throw_python_error();
  return n;
}

}  // namespace vormid::pyrt
