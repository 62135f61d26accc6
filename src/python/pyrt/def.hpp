// Declaring functions, methods, properties, type slots, classes and module contents.
//
// A callable is a plain C++ function plus its text signature; pyrt derives the C entry
// point, the argument binding (signature.hpp), the conversions (convert.hpp) and the
// exception boundary (boundary.hpp) from the function's parameter types:
//
//   Ref edge(std::optional<std::string> edge_type, std::optional<std::string> alias,
//            bool optional, std::uint32_t min_hops, std::optional<std::uint32_t> max_hops);
//   const pyrt::Callable kEdge = pyrt::function<&edge>(
//       "edge(edge_type=None, *, alias=None, optional=False, min_hops=1, max_hops=None)");
//
// Parameters are converted in signature order; a default in the text signature is the
// value used when the argument is not given (so `optional<T>` with default None treats
// None and "not given" alike). A conversion TypeError becomes
// "argument '{name}': {message}"; other conversion errors pass unchanged.
// A method's C++ function takes its receiver first (`T&`, `const T&`, `Self<T>`, or
// `Exclusive<T>` / `Shared<T>` for payloads changed in place):
//
//   std::string cast(const PyExpr& self, std::string dtype);
//   const pyrt::ClassDef kExprClass = pyrt::class_def<PyExpr>({
//       .doc = "",
//       .methods = {pyrt::method<&cast>("cast($self, dtype)")},
//       .properties = {pyrt::property<&str_namespace>("str", "Return ...")},
//       .slots = {pyrt::unary<Py_tp_repr, &expr_repr>(),
//                 pyrt::binary<Py_nb_add, &expr_add>()},
//   });
//
// Results go through `to_python` (void gives None). Entry points created here never let
// a C++ exception escape.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/pyrt/boundary.hpp"
#include "python/pyrt/convert.hpp"
#include "python/pyrt/signature.hpp"

namespace vormid::pyrt {

// The receiver of a method when the method needs the Python object too (to return it,
// or to keep it alive).
template <PyClass T>
struct Self {
  PyObject* object;
  T& value;
  T* operator->() const noexcept { return &value; }
  T& operator*() const noexcept { return value; }
  Ref ref() const noexcept { return Ref::borrow(object); }
};

// Receivers for payloads that are changed in place. Converting an argument can run
// Python code that calls back into the same object; such a call is refused rather than
// let it see (or change) a payload in the middle of an update. An Exclusive receiver is
// taken before the arguments are converted and held until the method returns:
//   another Exclusive or Shared borrow meanwhile -> RuntimeError "Already borrowed"
//   (Shared while an Exclusive is held -> RuntimeError "Already mutably borrowed").
template <PyClass T, bool kExclusive>
class Borrowed {
 public:
  explicit Borrowed(PyObject* self) : object_(self) {
    std::int64_t& count = borrow_count<T>(self);
    if (kExclusive ? count != 0 : count < 0) {
      raise(PyExc_RuntimeError, kExclusive ? "Already borrowed" : "Already mutably borrowed");
    }
    count = kExclusive ? -1 : count + 1;
  }
  Borrowed(Borrowed&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  Borrowed& operator=(Borrowed&&) = delete;
  ~Borrowed() {
    if (object_ == nullptr) return;
    std::int64_t& count = borrow_count<T>(object_);
    count = kExclusive ? 0 : count - 1;
  }

  using Value = std::conditional_t<kExclusive, T, const T>;
  Value& operator*() const noexcept { return payload<T>(object_); }
  Value* operator->() const noexcept { return &payload<T>(object_); }
  PyObject* object() const noexcept { return object_; }
  Ref ref() const noexcept { return Ref::borrow(object_); }

 private:
  PyObject* object_;
};

template <PyClass T>
using Exclusive = Borrowed<T, true>;
template <PyClass T>
using Shared = Borrowed<T, false>;

// Python's NotImplemented (for binary slots whose left operand is not ours).
inline Ref not_implemented() noexcept { return Ref::borrow(Py_NotImplemented); }

// Re-raises a TypeError as "argument '{name}': {message}"; other errors unchanged.
[[noreturn]] void rethrow_as_argument_error(const PythonError& error, std::string_view name);

// Runs `body` (a conversion of the argument `name`), naming the argument in its TypeError.
template <class F>
decltype(auto) as_argument(std::string_view name, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (const PythonError& e) {
    rethrow_as_argument_error(e, name);
  }
}

namespace detail {

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using result = R;
  using params = std::tuple<A...>;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

template <class R>
struct ReceiverOf;
template <PyClass T>
struct ReceiverOf<T&> {
  static T& from(PyObject* self) noexcept { return payload<T>(self); }
};
template <PyClass T>
struct ReceiverOf<const T&> {
  static const T& from(PyObject* self) noexcept { return payload<T>(self); }
};
template <PyClass T>
struct ReceiverOf<Self<T>> {
  static Self<T> from(PyObject* self) noexcept { return Self<T>{self, payload<T>(self)}; }
};

template <PyClass T, bool kExclusive>
struct ReceiverOf<Borrowed<T, kExclusive>> {
  static Borrowed<T, kExclusive> from(PyObject* self) { return Borrowed<T, kExclusive>(self); }
};

// What a receiver parameter R converts to.
template <class R>
using receiver_t = decltype(ReceiverOf<R>::from(nullptr));

template <class P>
extracted_t<P> convert_argument(PyObject* value, const std::string& name) {
  try {
    return extract_argument<std::remove_cvref_t<P>>(value, name);
  } catch (const PythonError& e) {
    rethrow_as_argument_error(e, name);
  }
}

// Calls `fn()` and hands its result to Python as a new reference.
template <class F>
PyObject* result_to_python(F&& fn) {
  using R = decltype(fn());
  if constexpr (std::is_void_v<R>) {
    fn();
    return Py_NewRef(Py_None);
  } else {
    return to_python(fn()).release();
  }
}

enum class Kind { Function, Method, ClassMethod };

template <auto Impl, Kind K>
struct Entry {
  using Traits = FnTraits<decltype(Impl)>;
  using Params = typename Traits::params;
  static constexpr std::size_t kFirst = K == Kind::Method ? 1 : 0;
  static_assert(std::tuple_size_v<Params> >= kFirst, "a method takes its receiver first");
  static constexpr std::size_t kCount = std::tuple_size_v<Params> - kFirst;

  static inline const Signature* signature = nullptr;

  template <std::size_t I>
  using Param = std::tuple_element_t<I + kFirst, Params>;

  template <std::size_t... I>
  static PyObject* invoke(PyObject* self, PyObject** values, std::index_sequence<I...>) {
    // Braced initialisation converts the arguments left to right, in signature order.
    if constexpr (K == Kind::Method) {
      using Recv = std::tuple_element_t<0, Params>;
      std::tuple<receiver_t<Recv>, extracted_t<Param<I>>...> args{
          ReceiverOf<Recv>::from(self),
          convert_argument<Param<I>>(values[I], signature->params()[I].name)...};
      return result_to_python([&]() -> decltype(auto) { return std::apply(Impl, std::move(args)); });
    } else {
      std::tuple<extracted_t<Param<I>>...> args{
          convert_argument<Param<I>>(values[I], signature->params()[I].name)...};
      return result_to_python([&]() -> decltype(auto) { return std::apply(Impl, std::move(args)); });
    }
  }

  static PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
    return guard([&] {
      PyObject* values[kCount == 0 ? 1 : kCount];
      signature->bind(args, nargs, kwnames, values);
      return invoke(self, values, std::make_index_sequence<kCount>{});
    });
  }

  static PyObject* noargs(PyObject* self, PyObject*) {
    return guard([&] { return invoke(self, nullptr, std::index_sequence<>{}); });
  }

  static void bind_signature(const Signature& sig);
};

struct CallableInfo {
  const char* kind;                 // for messages: "function", "method", "class method"
  Signature::Receiver receiver;     // what the text signature must start with
  std::size_t param_count;          // parameters of the C++ function, receiver excluded
  const Signature** signature_cell;
};

// Checks a parsed signature against the C++ function it describes (internal error on a
// mismatch) and stores it for the entry point.
void attach_signature(const CallableInfo& info, const Signature& sig);

template <auto Impl, Kind K>
void Entry<Impl, K>::bind_signature(const Signature& sig) {
  static constexpr Signature::Receiver kReceiver = K == Kind::Method ? Signature::Receiver::Self
                                                   : K == Kind::ClassMethod
                                                       ? Signature::Receiver::Cls
                                                       : Signature::Receiver::None;
  static constexpr const char* kKind =
      K == Kind::Method ? "method" : K == Kind::ClassMethod ? "class method" : "function";
  attach_signature(CallableInfo{kKind, kReceiver, kCount, &signature}, sig);
}

template <class F>
PyCFunction as_pycfunction(F* f) noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

}  // namespace detail

// A function or method: text signature, documentation and C entry point. Declared as a
// constant in a class or function table; made into a PyMethodDef at registration.
struct Callable {
  std::string text_signature;
  std::string doc;  // the documentation proper, after the signature block
  PyCFunction entry;
  int flags;
  void (*bind)(const Signature&);

  // Parses the signature, checks it against the C++ function and returns the method
  // definition (its strings live as long as the process).
  PyMethodDef prepare() const;
};

template <auto Impl, detail::Kind K>
Callable make_callable(std::string_view text_signature, std::string_view doc) {
  using E = detail::Entry<Impl, K>;
  int flags = K == detail::Kind::ClassMethod ? METH_CLASS : 0;
  PyCFunction entry;
  if constexpr (E::kCount == 0) {
    entry = detail::as_pycfunction(&E::noargs);
    flags |= METH_NOARGS;
  } else {
    entry = detail::as_pycfunction(&E::fastcall);
    flags |= METH_FASTCALL | METH_KEYWORDS;
  }
  return Callable{std::string(text_signature), std::string(doc), entry, flags, &E::bind_signature};
}

// A module function: "name(params)".
template <auto Impl>
Callable function(std::string_view text_signature, std::string_view doc = {}) {
  return make_callable<Impl, detail::Kind::Function>(text_signature, doc);
}
// An instance method: "name($self, params)"; Impl takes the receiver first.
template <auto Impl>
Callable method(std::string_view text_signature, std::string_view doc = {}) {
  return make_callable<Impl, detail::Kind::Method>(text_signature, doc);
}
// A class method: "name($cls, params)"; Impl takes no receiver (our classes have no
// subclasses, so the class is always the same).
template <auto Impl>
Callable classmethod(std::string_view text_signature, std::string_view doc = {}) {
  return make_callable<Impl, detail::Kind::ClassMethod>(text_signature, doc);
}

// A read-only property.
struct Property {
  std::string name;
  std::string doc;  // empty: no documentation
  getter entry;
};

template <auto Impl>
Property property(std::string_view name, std::string_view doc = {}) {
  using Recv = std::tuple_element_t<0, typename detail::FnTraits<decltype(Impl)>::params>;
  getter entry = [](PyObject* self, void*) -> PyObject* {
    return guard([&] {
      return detail::result_to_python(
          [&]() -> decltype(auto) { return Impl(detail::ReceiverOf<Recv>::from(self)); });
    });
  };
  return Property{std::string(name), std::string(doc), entry};
}

// ---- type slots ---------------------------------------------------------------------

// A slot taking the receiver alone and returning an object: Py_tp_repr, Py_tp_str,
// Py_nb_negative, Py_nb_invert, ...
template <int Slot, auto Impl>
PyType_Slot unary() {
  using Recv = std::tuple_element_t<0, typename detail::FnTraits<decltype(Impl)>::params>;
  unaryfunc f = [](PyObject* self) -> PyObject* {
    return guard([&] {
      return detail::result_to_python(
          [&]() -> decltype(auto) { return Impl(detail::ReceiverOf<Recv>::from(self)); });
    });
  };
  return PyType_Slot{Slot, reinterpret_cast<void*>(f)};
}

// A binary number slot (Py_nb_add, ...): Impl(PyObject* left, PyObject* right); the left
// operand is not always ours, so Impl checks it and may return `not_implemented()`.
template <int Slot, auto Impl>
PyType_Slot binary() {
  binaryfunc f = [](PyObject* a, PyObject* b) -> PyObject* {
    return guard([&] { return detail::result_to_python([&]() -> decltype(auto) { return Impl(a, b); }); });
  };
  return PyType_Slot{Slot, reinterpret_cast<void*>(f)};
}

// Py_tp_richcompare: Impl(PyObject* left, PyObject* right, int op).
template <auto Impl>
PyType_Slot richcompare() {
  richcmpfunc f = [](PyObject* a, PyObject* b, int op) -> PyObject* {
    return guard([&] { return detail::result_to_python([&]() -> decltype(auto) { return Impl(a, b, op); }); });
  };
  return PyType_Slot{Py_tp_richcompare, reinterpret_cast<void*>(f)};
}

// Py_mp_length or Py_sq_length: Impl(receiver) -> an integer.
template <int Slot, auto Impl>
PyType_Slot length() {
  using Recv = std::tuple_element_t<0, typename detail::FnTraits<decltype(Impl)>::params>;
  lenfunc f = [](PyObject* self) -> Py_ssize_t {
    return guard<Py_ssize_t>(-1, [&] {
      return static_cast<Py_ssize_t>(Impl(detail::ReceiverOf<Recv>::from(self)));
    });
  };
  return PyType_Slot{Slot, reinterpret_cast<void*>(f)};
}

// Py_nb_bool: Impl(receiver) -> bool (or throws, for objects without a truth value).
template <auto Impl>
PyType_Slot truth() {
  using Recv = std::tuple_element_t<0, typename detail::FnTraits<decltype(Impl)>::params>;
  inquiry f = [](PyObject* self) -> int {
    return guard<int>(-1, [&] { return Impl(detail::ReceiverOf<Recv>::from(self)) ? 1 : 0; });
  };
  return PyType_Slot{Py_nb_bool, reinterpret_cast<void*>(f)};
}

// ---- classes ------------------------------------------------------------------------

// One entry of a method table whose methods are written in several files: a method, or
// a group of methods declared elsewhere and spliced in at that place.
struct MethodEntry {
  MethodEntry(Callable method) : methods{std::move(method)} {}        // NOLINT
  MethodEntry(std::vector<Callable> group) : methods(std::move(group)) {}  // NOLINT
  std::vector<Callable> methods;
};

// The methods of the entries, in order: `.methods = pyrt::method_table({...})`.
inline std::vector<Callable> method_table(std::initializer_list<MethodEntry> entries) {
  std::vector<Callable> out;
  for (const MethodEntry& entry : entries) {
    out.insert(out.end(), entry.methods.begin(), entry.methods.end());
  }
  return out;
}

// What a class file declares about its class.
struct ClassBody {
  std::string doc;  // the class documentation text ("" for most)
  std::vector<Callable> methods;
  std::vector<Property> properties;
  std::vector<PyType_Slot> slots;
};

// A class: a heap type named "vormid.<py_name>" whose only base is object, that cannot be
// instantiated from Python or subclassed, whose attributes cannot be changed, and whose
// objects have no __dict__ and no weak references.
class ClassDef {
 public:
  template <PyClass T>
  static ClassDef of(ClassBody body) {
    return ClassDef(std::string(T::py_name), std::move(body),
                    static_cast<int>(sizeof(Instance<T>)), &dealloc<T>, &g_type<T>);
  }

  const std::string& name() const { return name_; }
  // Creates the type object on first use and returns it (borrowed; it lives for the
  // process).
  PyTypeObject* type() const;

 private:
  ClassDef(std::string name, ClassBody body, int basicsize, destructor dealloc,
           PyTypeObject** cell)
      : name_(std::move(name)),
        body_(std::move(body)),
        basicsize_(basicsize),
        dealloc_(dealloc),
        cell_(cell) {}

  template <PyClass T>
  static void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    payload<T>(self).~T();
    reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
  }

  std::string name_;
  ClassBody body_;
  int basicsize_;
  destructor dealloc_;
  PyTypeObject** cell_;
};

template <PyClass T>
ClassDef class_def(ClassBody body) {
  return ClassDef::of<T>(std::move(body));
}

// ---- modules ------------------------------------------------------------------------

// Adds names to a module, listing each in the module's __all__ as it goes.
class ModuleBuilder {
 public:
  explicit ModuleBuilder(PyObject* module) : module_(module) {}

  // Appends `name` to __all__ (created when missing), then binds the attribute.
  void add(const std::string& name, Ref value);
  // Creates the class's type object and adds it under the class name.
  void add_class(const ClassDef& def);
  // Creates a builtin function bound to the module and adds it under its own name.
  void add_function(const Callable& fn);
  // Adds the object bound as `target` again under `alias`.
  void add_alias(const std::string& alias, const std::string& target);

 private:
  PyObject* module_;
};

}  // namespace vormid::pyrt
