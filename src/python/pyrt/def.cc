/*
 * Builds the CPython tables behind the declarations of def.hpp: method definitions, type objects
 * and module attributes. Strings and tables given to CPython are allocated once and never freed,
 * since CPython keeps pointing at them. A Callable is prepared by parsing its text signature and
 * letting its entry check and store it, then pairing the name with a doc string that opens with
 * the signature block. ClassDef::type builds one type object per payload and caches it in its
 * cell; ModuleBuilder adds each class, function or alias to the module and to __all__.
 */
#include "python/pyrt/def.hpp"

#include <fmt/format.h>

#include "core/internal_error.hpp"

namespace vormid::pyrt {
namespace {

// Text handed to CPython by pointer: kept for the life of the process.
const char* keep(std::string text) { return (new std::string(std::move(text)))->c_str(); }

}  // namespace

void rethrow_as_argument_error(const PythonError& error, std::string_view name) {
  // For example, "'int' object cannot be converted to 'str'" becomes "argument 'dtype': 'int'
  // object cannot be converted to 'str'".
  if (error.matches(PyExc_TypeError)) {
    raise(PyExc_TypeError, fmt::format("argument '{}': {}", name, error.message()));
  }
  throw error;
}

void detail::attach_signature(const CallableInfo& info, const Signature& sig) {
  if (sig.receiver() != info.receiver) {
    internal_error(fmt::format("text signature '{}' does not fit a {}", sig.text(), info.kind));
  }
  if (sig.params().size() != info.param_count) {
    internal_error(fmt::format("text signature '{}' has {} parameters, its function {}",
                               sig.text(), sig.params().size(), info.param_count));
  }
  // The cell is the entry's static signature pointer, shared by every Callable built from the same
  // function and kind; the same text registered twice passes, different texts are an internal
  // error.
  const Signature*& cell = *info.signature_cell;
  if (cell != nullptr && cell->text() != sig.text()) {
    internal_error(fmt::format("one function registered as '{}' and as '{}'", cell->text(),
                               sig.text()));
  }
  cell = &sig;
}

PyMethodDef Callable::prepare() const {
  const Signature& sig = Signature::parse(text_signature);
  bind(sig);
  // CPython takes a doc that starts with "name(...)\n--\n\n" as the text signature and shows the
  // rest as the documentation.
  std::string full_doc = text_signature + "\n--\n\n" + doc;
  return PyMethodDef{keep(sig.name()), entry, flags, keep(std::move(full_doc))};
}

PyTypeObject* ClassDef::type() const {
  // Later calls return the cached type without building the tables again.
  if (*cell_ != nullptr) return *cell_;

  // Tables referenced by the type for as long as it lives: never freed.
  auto* methods = new std::vector<PyMethodDef>();
  for (const Callable& m : body_.methods) methods->push_back(m.prepare());
  // The all-null entry marks the end of the table for CPython.
  methods->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});

  auto* getset = new std::vector<PyGetSetDef>();
  for (const Property& g : body_.properties) {
    getset->push_back(PyGetSetDef{keep(g.name), g.entry, nullptr,
                                  g.doc.empty() ? nullptr : keep(g.doc), nullptr});
  }
  getset->push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});

  std::vector<PyType_Slot> slots = {
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_)},
      {Py_tp_doc, const_cast<char*>(keep(body_.doc))},
      {Py_tp_methods, methods->data()},
      {Py_tp_getset, getset->data()},
  };
  slots.insert(slots.end(), body_.slots.begin(), body_.slots.end());
  slots.push_back(PyType_Slot{0, nullptr});

  // CPython splits the dotted name, giving __module__ "vormid" and __name__ name_; basicsize_ is
  // sizeof(Instance<T>).
  PyType_Spec spec{keep("vormid." + name_), basicsize_, 0,
                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION |
                       Py_TPFLAGS_IMMUTABLETYPE,
                   slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) throw_python_error();
  *cell_ = reinterpret_cast<PyTypeObject*>(type);  // this reference is never dropped
  return *cell_;
}

void ModuleBuilder::add(const std::string& name, Ref value) {
  // If __all__ is missing, an empty list is created; if binding it fails, all is cleared so that
  // the check below reports it.
  PyObject* all = PyObject_GetAttrString(module_, "__all__");
  if (all == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    all = PyList_New(0);
    if (all != nullptr && PyObject_SetAttrString(module_, "__all__", all) < 0) Py_CLEAR(all);
  }
  Ref all_ref = Ref::steal(all);
  Ref name_obj = Ref::steal(PyUnicode_FromString(name.c_str()));
  // Any failure here, including an __all__ that is not a list, becomes an internal error.
  if (!all_ref || !name_obj || !PyList_Check(all) || PyList_Append(all, name_obj.get()) < 0) {
    PyErr_Clear();
    internal_error(fmt::format("could not list {} in the module's __all__", name));
  }
  check_rc(PyObject_SetAttr(module_, name_obj.get(), value.get()));
}

void ModuleBuilder::add_class(const ClassDef& def) {
  add(def.name(), Ref::borrow(reinterpret_cast<PyObject*>(def.type())));
}

void ModuleBuilder::add_function(const Callable& fn) {
  // Never freed: the function object keeps this pointer for as long as it lives.
  auto* method_def = new PyMethodDef(fn.prepare());  // referenced by the function object
  Ref module_name = check(PyModule_GetNameObject(module_));
  // Passing the module's name sets the function's __module__.
  Ref function = check(PyCFunction_NewEx(method_def, module_, module_name.get()));
  add(method_def->ml_name, std::move(function));
}

void ModuleBuilder::add_alias(const std::string& alias, const std::string& target) {
  // The alias is bound to the same object as target, not to a copy.
  add(alias, getattr(module_, target.c_str()));
}

}  // namespace vormid::pyrt
