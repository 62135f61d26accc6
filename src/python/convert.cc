#include "python/convert.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <boost/unordered/unordered_flat_set.hpp>
#include <fmt/format.h>

#include "core/util/arrow_status.hpp"
#include "python/arrow_exchange.hpp"
#include "python/mappings.hpp"
#include "python/py_expr.hpp"
#include "python/pyrt/convert.hpp"

namespace vormid::py {

using pyrt::Ref;

namespace {

constexpr std::string_view kUnsupportedLiteral =
    "expected an Expr or a supported literal (None, bool, int, float, str, homogeneous list)";
constexpr std::string_view kNotHomogeneous =
    "list literals must be homogeneous to lower into ScalarValue::List";
constexpr std::string_view kBadEdgeType =
    "edge_type must be None, a string, or a sequence of strings";
constexpr std::string_view kBadPath = "path arguments must be str or os.PathLike[str]";
constexpr std::string_view kBadMask =
    "filter mask must be a boolean sequence or pyarrow.BooleanArray";

[[noreturn]] void raise_unsupported_literal() { pyrt::raise(PyExc_TypeError, kUnsupportedLiteral); }

// The runtime's bool conversion: True, False or a NumPy bool; nothing else.
std::optional<bool> try_bool(PyObject* o) {
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  if (PyLong_Check(o) || PyFloat_Check(o) || PyUnicode_Check(o)) return std::nullopt;
  try {
    return pyrt::Extract<bool>::from(o);
  } catch (const pyrt::PythonError&) {
    return std::nullopt;
  }
}

// The interpreter's conversion to a signed 64-bit int (through __index__).
std::optional<std::int64_t> try_int64(PyObject* o) {
  Ref index = Ref::steal(PyNumber_Index(o));
  if (!index) {
    PyErr_Clear();
    return std::nullopt;
  }
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (overflow != 0 || (v == -1 && PyErr_Occurred() != nullptr)) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

// The interpreter's conversion to a C double (float, __float__, __index__, big ints).
std::optional<double> try_double(PyObject* o) {
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

// The UTF-8 text of a str; nothing for a str holding lone surrogates.
std::optional<std::string_view> try_utf8(PyObject* o) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(o, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

bool is_list_or_tuple(PyObject* o) { return PyList_Check(o) || PyTuple_Check(o); }

// One object that is not converted item by item: its value, or nothing when it is a
// list or a tuple (whose items the caller converts). The attempts run in a fixed order
// (None, bool, int, float, str, list, tuple), so an object that qualifies for several
// takes the first; the exact builtin types go straight to the branch they would reach.
std::optional<ScalarValue> scalar_leaf(PyObject* o) {
  if (o == Py_None) return ScalarValue::null();
  if (PyLong_CheckExact(o)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0) return ScalarValue::integer(v);
    if (auto d = try_double(o)) return ScalarValue::floating(*d);
    raise_unsupported_literal();
  }
  if (PyFloat_CheckExact(o)) return ScalarValue::floating(PyFloat_AsDouble(o));
  // A str that is not valid UTF-8 (a lone surrogate) is a str all the same: the
  // interpreter's UnicodeEncodeError says so, where "unsupported literal" would mislead.
  if (PyUnicode_CheckExact(o)) return ScalarValue::string(std::string(pyrt::utf8(o)));
  if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) return std::nullopt;

  if (auto b = try_bool(o)) return ScalarValue::boolean(*b);
  if (auto i = try_int64(o)) return ScalarValue::integer(*i);
  if (auto d = try_double(o)) return ScalarValue::floating(*d);
  if (PyUnicode_Check(o)) return ScalarValue::string(std::string(pyrt::utf8(o)));
  if (is_list_or_tuple(o)) return std::nullopt;
  raise_unsupported_literal();
}

// Converts an object, descending into lists and tuples with an explicit stack, so that
// any depth of nesting is safe. A container met again inside itself would never end: it
// is refused as an unsupported literal.
ScalarValue convert_tree(PyObject* root) {
  if (auto leaf = scalar_leaf(root)) return std::move(*leaf);
  struct Frame {
    Ref seq;
    Py_ssize_t next = 0;
    std::vector<ScalarValue> items;
  };
  std::vector<Frame> stack;
  boost::unordered_flat_set<PyObject*> open;
  stack.push_back(Frame{Ref::borrow(root), 0, {}});
  open.insert(root);
  while (true) {
    Frame& top = stack.back();
    if (Ref item = list_or_tuple_item(top.seq.get(), top.next)) {
      ++top.next;
      if (auto leaf = scalar_leaf(item.get())) {
        top.items.push_back(std::move(*leaf));
        continue;
      }
      if (!open.insert(item.get()).second) raise_unsupported_literal();
      stack.push_back(Frame{std::move(item), 0, {}});
      continue;
    }
    ensure_homogeneous_scalar_list(top.items);
    ScalarValue done = ScalarValue::list(std::move(top.items));
    open.erase(top.seq.get());
    stack.pop_back();
    if (stack.empty()) return done;
    stack.back().items.push_back(std::move(done));
  }
}

}  // namespace

Ref list_or_tuple_item(PyObject* seq, Py_ssize_t i) {
  if (PyList_Check(seq)) {
    if (i >= PyList_Size(seq)) return {};
    return Ref::borrow(PyList_GetItem(seq, i));
  }
  if (i >= PyTuple_Size(seq)) return {};
  return Ref::borrow(PyTuple_GetItem(seq, i));
}

std::string dict_key_text(PyObject* key, std::string_view message) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();  // not a str, or a str holding lone surrogates
    pyrt::raise(PyExc_TypeError, message);
  }
  return std::string(text, static_cast<std::size_t>(size));
}

ScalarValue scalar_from_py_any(PyObject* object) { return convert_tree(object); }

ScalarValue scalar_list_from_iter(PyObject* list_or_tuple) {
  if (!is_list_or_tuple(list_or_tuple)) internal_error("scalar_list_from_iter needs a list or tuple");
  return convert_tree(list_or_tuple);
}

void ensure_homogeneous_scalar_list(std::span<const ScalarValue> values) {
  if (values.empty()) return;
  const std::size_t kind = values.front().node.index();
  for (const ScalarValue& v : values) {
    if (v.node.index() != kind) pyrt::raise(PyExc_TypeError, kNotHomogeneous);
  }
}

ScalarValue scalar_from_py_any_with_context(PyObject* object, std::string_view column,
                                            TableKind kind) {
  auto reserved = reserved_dtype(column, kind);
  if (reserved == nullptr || reserved->id() != arrow::Type::INT8) return scalar_from_py_any(object);
  if (object == Py_None) return ScalarValue::null();
  try {
    return ScalarValue::integer(pyrt::Extract<std::int8_t>::from(object));
  } catch (const pyrt::PythonError&) {
    pyrt::raise(PyExc_TypeError,
                fmt::format("column {} must contain int8-compatible values", column));
  }
}

Direction python_to_direction(std::string_view text) {
  if (text == "out") return Direction::Out;
  if (text == "in") return Direction::In;
  if (text == "both") return Direction::Both;
  if (text == "none") return Direction::None;
  pyrt::raise(PyExc_ValueError,
              fmt::format("invalid direction: {}; expected one of: out, in, both, none", text));
}

EdgeTypeSpec normalize_edge_type_spec(PyObject* object) {
  if (object == nullptr || object == Py_None) return EdgeTypeSpec::any();
  auto refuse = [] { pyrt::raise(PyExc_TypeError, kBadEdgeType); };
  if (PyUnicode_Check(object)) {
    auto text = try_utf8(object);
    if (!text) refuse();
    return EdgeTypeSpec::single(std::string(*text));
  }
  if (PySequence_Check(object) == 0) refuse();
  Py_ssize_t n = PySequence_Size(object);
  if (n < 0) {
    PyErr_Clear();
    refuse();
  }
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::steal(PySequence_GetItem(object, i));
    if (!item) PyErr_Clear();
    std::optional<std::string_view> text;
    if (item && PyUnicode_Check(item.get())) text = try_utf8(item.get());
    if (!text) refuse();
    names.emplace_back(*text);
  }
  if (names.empty()) return EdgeTypeSpec::any();
  if (names.size() == 1) return EdgeTypeSpec::single(std::move(names.front()));
  return EdgeTypeSpec::multiple(std::move(names));
}

std::filesystem::path path_from_py_any(PyObject* object) {
  Ref fspath = Ref::steal(PyOS_FSPath(object));
  Ref encoded;
  if (fspath && PyUnicode_Check(fspath.get())) {
    encoded = Ref::steal(PyUnicode_EncodeFSDefault(fspath.get()));
  }
  if (!encoded) {
    PyErr_Clear();
    pyrt::raise(PyExc_TypeError, kBadPath);
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) < 0) pyrt::throw_python_error();
  const std::string_view bytes(data, static_cast<std::size_t>(size));
  if (bytes.find('\0') != std::string_view::npos) pyrt::raise(PyExc_ValueError, "embedded null byte");
  return std::filesystem::path(std::string(bytes));
}

namespace {

// A sequence of bools and Nones as a boolean array; nothing when an item is anything
// else (or the object is no sequence).
std::shared_ptr<arrow::BooleanArray> mask_from_sequence(PyObject* object) {
  if (PySequence_Check(object) == 0) return nullptr;
  Py_ssize_t n = PySequence_Size(object);
  if (n < 0) {
    PyErr_Clear();
    return nullptr;
  }
  arrow::BooleanBuilder builder;
  check_arrow(builder.Reserve(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::steal(PySequence_GetItem(object, i));
    if (!item) {
      PyErr_Clear();
      return nullptr;
    }
    if (item.get() == Py_None) {
      builder.UnsafeAppendNull();
    } else if (auto b = try_bool(item.get())) {
      builder.UnsafeAppend(*b);
    } else {
      return nullptr;
    }
  }
  return std::static_pointer_cast<arrow::BooleanArray>(unwrap_arrow(builder.Finish()));
}

}  // namespace

std::shared_ptr<arrow::BooleanArray> extract_boolean_mask(PyObject* object) {
  // A str is a sequence of characters, never a mask.
  if (!PyUnicode_Check(object)) {
    if (auto mask = mask_from_sequence(object)) return mask;
  }
  std::shared_ptr<arrow::Array> array;
  try {
    array = array_from_python(object);
  } catch (const pyrt::PythonError&) {
    array = nullptr;
  }
  if (array == nullptr || array->type_id() != arrow::Type::BOOL) {
    pyrt::raise(PyExc_TypeError, kBadMask);
  }
  return std::static_pointer_cast<arrow::BooleanArray>(std::move(array));
}

Expr expr_from_col_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
    return pattern_col(std::string(name.substr(0, dot)), std::string(name.substr(dot + 1)));
  }
  return col(std::string(name));
}

Expr expr_from_py_operand(PyObject* object) {
  if (const PyExpr* e = pyrt::cast<PyExpr>(object)) return e->expr.clone();
  return lit(scalar_from_py_any(object));
}

Expr normalize_agg_expr_input(PyObject* object) {
  if (const PyExpr* e = pyrt::cast<PyExpr>(object)) return e->expr.clone();
  if (PyUnicode_Check(object)) return expr_from_col_name(pyrt::utf8(object));
  pyrt::raise(PyExc_TypeError, "aggregate helpers expect an Expr or column name string");
}

}  // namespace vormid::py
