// Conversions between Python objects and C++ values, and the instances of our classes.
//
// `Extract<T>::from(PyObject*)` turns an argument into a T or throws PythonError:
//   std::string            a str (subclasses too), nothing else
//   SecretText             a str whose text must not reach an error (below)
//   bool                   True/False or a NumPy bool scalar; never an int
//   signed/unsigned ints   anything with __index__; out of range -> OverflowError
//                          ("can't convert negative int to unsigned", "int too big to convert")
//   double                 anything Python turns into a float
//   std::optional<T>       None -> nullopt, else T
//   std::vector<T>         any sequence except a str, item by item
//   PyObject* / Ref        the object itself (borrowed / owned)
//   C&, C* (C a class)     the payload of an object of class C (exact type);
//                          std::vector<C> copies the payloads (they are handles)
// A wrong kind of object raises TypeError "'{type}' object cannot be converted to '{target}'"
// (ints and floats keep CPython's own messages). The argument parser prefixes TypeErrors
// with "argument '{name}': ".
//
// `ToPy<T>::to(T)` turns a result into a new reference: the types above (a class payload is
// wrapped in a new object of its class), std::tuple/std::pair -> tuple, void -> None.
//
// A class payload type C declares `static constexpr std::string_view py_name = "Name";`
// and is registered once with a ClassDef (def.hpp).
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/pyrt/ref.hpp"

namespace vormid::pyrt {

// ---- class payloads -----------------------------------------------------------------

template <class T>
concept PyClass = std::is_class_v<T> && requires {
  { T::py_name } -> std::convertible_to<std::string_view>;
};

// The memory layout of an object of a class whose payload is T. `borrows` counts the
// calls using the payload through Exclusive/Shared receivers (def.hpp): -1 for one
// exclusive borrow, n > 0 for n shared ones.
template <class T>
struct Instance {
  PyObject_HEAD std::int64_t borrows;
  T value;
};

// The type object of payload T; set when its class is registered.
template <PyClass T>
inline PyTypeObject* g_type = nullptr;

// Stops the call with an internal error naming a class whose type object is missing
// (printing any pending Python error first).
[[noreturn]] void type_object_missing(std::string_view class_name);

template <PyClass T>
PyTypeObject* type_object() {
  if (g_type<T> == nullptr) type_object_missing(T::py_name);
  return g_type<T>;
}

// The payload of `o` when it is an object of T's class, else null.
template <PyClass T>
T* cast(PyObject* o) noexcept {
  if (g_type<T> == nullptr || Py_TYPE(o) != g_type<T>) return nullptr;
  return &reinterpret_cast<Instance<T>*>(o)->value;
}

// The payload of an object known to be of T's class (the receiver of a method).
template <PyClass T>
T& payload(PyObject* o) noexcept {
  return reinterpret_cast<Instance<T>*>(o)->value;
}

template <PyClass T>
std::int64_t& borrow_count(PyObject* o) noexcept {
  return reinterpret_cast<Instance<T>*>(o)->borrows;
}

// A new object of T's class holding `value`.
template <PyClass T>
Ref wrap(T value) {
  PyTypeObject* type = type_object<T>();
  Ref obj = check(PyType_GenericAlloc(type, 0));
  try {
    new (&payload<T>(obj.get())) T(std::move(value));
  } catch (...) {
    // The payload never existed: free the memory without running the class's dealloc.
    PyObject* raw = obj.release();
    reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(raw);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
    throw;
  }
  return obj;
}

// ---- Python -> C++ ------------------------------------------------------------------

// Raises TypeError "'{type of o}' object cannot be converted to '{target}'".
[[noreturn]] void raise_cannot_convert(PyObject* o, std::string_view target);

template <class T>
struct Extract;

template <>
struct Extract<PyObject*> {
  static PyObject* from(PyObject* o) noexcept { return o; }
};

template <>
struct Extract<Ref> {
  static Ref from(PyObject* o) noexcept { return Ref::borrow(o); }
};

template <>
struct Extract<std::string> {
  static std::string from(PyObject* o);
};

template <>
struct Extract<bool> {
  static bool from(PyObject* o);
};

template <>
struct Extract<double> {
  static double from(PyObject* o);
};

// The int behind `o.__index__()` when it lies in [min, max]; OverflowError otherwise.
std::int64_t extract_signed(PyObject* o, std::int64_t min, std::int64_t max);
std::uint64_t extract_unsigned(PyObject* o, std::uint64_t max);

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Extract<T> {
  static T from(PyObject* o) {
    using L = std::numeric_limits<T>;
    if constexpr (std::is_signed_v<T>) {
      return static_cast<T>(extract_signed(o, L::min(), L::max()));
    } else {
      return static_cast<T>(extract_unsigned(o, L::max()));
    }
  }
};

template <class T>
struct Extract<std::optional<T>> {
  static std::optional<T> from(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    return Extract<T>::from(o);
  }
};

// Length of a sequence argument; a str or a non-sequence raises the conversion TypeError.
Py_ssize_t sequence_length(PyObject* o);

template <class T>
struct Extract<std::vector<T>> {
  static std::vector<T> from(PyObject* o) {
    // Items are not kept alive by the sequence once later conversions have run Python
    // code (which may change it): hold them by value or by Ref, never by pointer.
    static_assert(!std::is_pointer_v<T>, "sequence items may die: use Ref or a value");
    Py_ssize_t n = sequence_length(o);
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      Ref item = check(PySequence_GetItem(o, i));
      out.push_back(Extract<T>::from(item.get()));
    }
    return out;
  }
};

template <PyClass T>
struct Extract<T> {
  static T& from(PyObject* o) {
    if (T* p = cast<T>(o)) return *p;
    raise_cannot_convert(o, T::py_name);
  }
};

template <PyClass T>
struct Extract<T*> {
  static T* from(PyObject* o) { return &Extract<T>::from(o); }
};

// A str argument holding a secret (a password, or an address that may carry one). It
// converts as std::string does, except for a str that is not valid UTF-8 (a lone
// surrogate): the UnicodeEncodeError, whose object and text hold the whole value, is
// dropped, and ValueError "{name} is not valid UTF-8" naming the argument is raised in
// its place, with nothing chained.
struct SecretText {
  std::string value;
};

template <>
struct Extract<SecretText> {
  static SecretText from(PyObject* o, std::string_view name);
};

// Conversions whose own errors name the argument are given its name.
template <class T>
concept NamedExtract = requires(PyObject* o, std::string_view name) {
  Extract<T>::from(o, name);
};

// `Extract<T>::from` of an argument called `name`.
template <class T>
decltype(auto) extract_argument(PyObject* o, std::string_view name) {
  if constexpr (NamedExtract<T>) {
    return Extract<T>::from(o, name);
  } else {
    return Extract<T>::from(o);
  }
}

// What `Extract` gives for a parameter declared as P (a reference for class payloads).
template <class P>
using extracted_t = decltype(extract_argument<std::remove_cvref_t<P>>(nullptr, {}));

// ---- C++ -> Python ------------------------------------------------------------------

template <class T>
struct ToPy;

template <class T>
Ref to_python(T&& value) {
  return ToPy<std::remove_cvref_t<T>>::to(std::forward<T>(value));
}

template <>
struct ToPy<Ref> {
  static Ref to(Ref r) noexcept { return r; }
};

template <>
struct ToPy<bool> {
  static Ref to(bool b) noexcept { return Ref::borrow(b ? Py_True : Py_False); }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ToPy<T> {
  static Ref to(T v) {
    if constexpr (std::is_signed_v<T>) {
      return check(PyLong_FromLongLong(v));
    } else {
      return check(PyLong_FromUnsignedLongLong(v));
    }
  }
};

template <>
struct ToPy<double> {
  static Ref to(double v) { return check(PyFloat_FromDouble(v)); }
};

template <>
struct ToPy<std::string_view> {
  static Ref to(std::string_view s) { return str(s); }
};

template <>
struct ToPy<std::string> {
  static Ref to(const std::string& s) { return str(s); }
};

template <>
struct ToPy<const char*> {
  static Ref to(const char* s) { return str(s); }
};

template <class T>
struct ToPy<std::optional<T>> {
  static Ref to(std::optional<T> v) {
    if (!v) return Ref::borrow(Py_None);
    return to_python(std::move(*v));
  }
};

template <class T>
struct ToPy<std::vector<T>> {
  static Ref to(std::vector<T> items) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i) {
      // PyList_SetItem steals the reference, even on failure.
      check_rc(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i),
                              to_python(std::move(items[i])).release()));
    }
    return list;
  }
};

template <class... T>
struct ToPy<std::tuple<T...>> {
  static Ref to(std::tuple<T...> items) {
    Ref tuple = check(PyTuple_New(sizeof...(T)));
    std::apply(
        [&](auto&&... item) {
          Py_ssize_t i = 0;
          (check_rc(PyTuple_SetItem(tuple.get(), i++, to_python(std::move(item)).release())),
           ...);
        },
        std::move(items));
    return tuple;
  }
};

template <class A, class B>
struct ToPy<std::pair<A, B>> {
  static Ref to(std::pair<A, B> p) {
    return to_python(std::tuple<A, B>(std::move(p.first), std::move(p.second)));
  }
};

template <PyClass T>
struct ToPy<T> {
  static Ref to(T value) { return wrap<T>(std::move(value)); }
};

}  // namespace vormid::pyrt
