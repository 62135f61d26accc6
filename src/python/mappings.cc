#include "python/mappings.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_status.hpp"
#include "python/py_graph_frame.hpp"

namespace vormid::py {

using pyrt::Ref;

namespace {

// One converted value, seen without copying its text: either read straight from a
// Python object of a builtin type or viewed from a full ScalarValue (lists always are).
struct Cell {
  // The alternatives of ScalarValue, in its order.
  enum class Kind : std::uint8_t { Null, String, Int, Float, Bool, List };
  Kind kind = Kind::Null;
  std::int64_t i = 0;
  double f = 0;
  bool b = false;
  std::string_view text;
  const ScalarValue* list = nullptr;  // the items, for Kind::List

  static Cell of(const ScalarValue& v) {
    Cell c;
    c.kind = static_cast<Kind>(v.node.index());
    std::visit(
        [&](const auto& alt) {
          using A = std::decay_t<decltype(alt)>;
          if constexpr (std::is_same_v<A, ScalarValue::String>) c.text = alt.value;
          if constexpr (std::is_same_v<A, ScalarValue::Int>) c.i = alt.value;
          if constexpr (std::is_same_v<A, ScalarValue::Float>) c.f = alt.value;
          if constexpr (std::is_same_v<A, ScalarValue::Bool>) c.b = alt.value;
          if constexpr (std::is_same_v<A, ScalarValue::List>) c.list = &v;
        },
        v.node);
    return c;
  }

  const std::vector<ScalarValue>& items() const {
    return std::get<ScalarValue::List>(list->node).values();
  }

  // The debug form of the value (`Int(5)`, `String("x")`, ...), for messages.
  std::string debug() const {
    switch (kind) {
      case Kind::Null: return ScalarValue::null().debug();
      case Kind::String: return ScalarValue::string(std::string(text)).debug();
      case Kind::Int: return ScalarValue::integer(i).debug();
      case Kind::Float: return ScalarValue::floating(f).debug();
      case Kind::Bool: return ScalarValue::boolean(b).debug();
      case Kind::List: return list->debug();
    }
    return {};
  }
};

// The value kinds an array can be built of, one per supported Arrow type of a column
// or a list item.
enum class Slot : std::uint8_t { Bool, Int8, Int64, Float64, Utf8 };

std::optional<Slot> slot_of(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::BOOL: return Slot::Bool;
    case arrow::Type::INT8: return Slot::Int8;
    case arrow::Type::INT64: return Slot::Int64;
    case arrow::Type::DOUBLE: return Slot::Float64;
    case arrow::Type::STRING: return Slot::Utf8;
    default: return std::nullopt;
  }
}

// The kind word of the "expected {kind} column" messages.
std::string_view slot_word(Slot slot, bool in_list) {
  switch (slot) {
    case Slot::Bool: return in_list ? "list[bool]" : "bool";
    case Slot::Int8: return "int8";
    case Slot::Int64: return in_list ? "list[int]" : "int";
    case Slot::Float64: return in_list ? "list[float]" : "float";
    case Slot::Utf8: return in_list ? "list[string]" : "string";
  }
  return {};
}

// Appender status: Arrow refuses a Utf8 or List array past its 32-bit offsets with a
// capacity error, which the caller sees as a bad value rather than an I/O failure.
void check_append(const arrow::Status& st) {
  if (st.ok()) return;
  if (st.IsCapacityError()) {
    pyrt::raise(PyExc_ValueError,
                "column too large: a Utf8 or List column holds at most 2147483647 bytes of "
                "text or list items");
  }
  check_arrow(st);
}

// Builds one array of a fixed type from cells. The first cell that does not fit is
// remembered (with its message) and every later cell is ignored, so a caller can keep
// converting to find conversion errors, which take precedence.
class Appender {
 public:
  explicit Appender(const std::shared_ptr<arrow::DataType>& type) {
    if (type->id() == arrow::Type::LIST) {
      const auto& item_type = static_cast<const arrow::ListType&>(*type).value_type();
      auto item_slot = slot_of(*item_type);
      if (!item_slot || *item_slot == Slot::Int8) {
        pyrt::raise(PyExc_TypeError, fmt::format("unsupported list element type: {}",
                                                 text::arrow_type_name(*item_type)));
      }
      slot_ = *item_slot;
      auto values = make_builder(item_type);
      values_ = values.get();
      list_ = std::make_shared<arrow::ListBuilder>(arrow::default_memory_pool(), std::move(values),
                                                   type);
      builder_ = list_;
      return;
    }
    auto slot = slot_of(*type);
    if (!slot) {
      pyrt::raise(PyExc_TypeError, fmt::format("unsupported inferred column type: {}",
                                               text::arrow_type_name(*type)));
    }
    slot_ = *slot;
    builder_ = make_builder(type);
  }

  void reserve(std::int64_t n) { check_arrow(builder_->Reserve(n)); }

  void append_null() {
    if (!error_) check_append(builder_->AppendNull());
  }

  void append(const Cell& c) {
    if (error_) return;
    if (c.kind == Cell::Kind::Null) return append_null();
    if (list_ == nullptr) {
      put(builder_.get(), c, false);
      return;
    }
    if (c.kind != Cell::Kind::List) {
      error_ = fmt::format("expected list column, found {}", c.debug());
      return;
    }
    check_append(list_->Append());
    for (const ScalarValue& item : c.items()) {
      Cell ic = Cell::of(item);
      if (ic.kind == Cell::Kind::Null) {
        check_append(values_->AppendNull());
      } else if (!put(values_, ic, true)) {
        return;
      }
    }
  }

  // Raises the TypeError of the first cell that did not fit, if there was one.
  void raise_if_failed() const {
    if (error_) pyrt::raise(PyExc_TypeError, *error_);
  }

  std::shared_ptr<arrow::Array> finish() {
    raise_if_failed();
    std::shared_ptr<arrow::Array> out;
    check_append(builder_->Finish(&out));
    return out;
  }

 private:
  static std::shared_ptr<arrow::ArrayBuilder> make_builder(
      const std::shared_ptr<arrow::DataType>& type) {
    std::unique_ptr<arrow::ArrayBuilder> b;
    check_arrow(arrow::MakeBuilder(arrow::default_memory_pool(), type, &b));
    return std::shared_ptr<arrow::ArrayBuilder>(std::move(b));
  }

  // Appends a non-null cell to a builder of slot_'s type; false (and the error stored)
  // when it does not fit.
  bool put(arrow::ArrayBuilder* b, const Cell& c, bool in_list) {
    using K = Cell::Kind;
    switch (slot_) {
      case Slot::Bool:
        if (c.kind != K::Bool) break;
        check_append(static_cast<arrow::BooleanBuilder*>(b)->Append(c.b));
        return true;
      case Slot::Int8:
        if (c.kind != K::Int) break;
        if (c.i < -128 || c.i > 127) {
          error_ = "int8 column value is out of range";
          return false;
        }
        check_append(static_cast<arrow::Int8Builder*>(b)->Append(static_cast<std::int8_t>(c.i)));
        return true;
      case Slot::Int64:
        if (c.kind != K::Int) break;
        check_append(static_cast<arrow::Int64Builder*>(b)->Append(c.i));
        return true;
      case Slot::Float64:
        if (c.kind == K::Float) {
          check_append(static_cast<arrow::DoubleBuilder*>(b)->Append(c.f));
          return true;
        }
        if (c.kind != K::Int) break;
        check_append(static_cast<arrow::DoubleBuilder*>(b)->Append(static_cast<double>(c.i)));
        return true;
      case Slot::Utf8:
        if (c.kind != K::String) break;
        check_append(static_cast<arrow::StringBuilder*>(b)->Append(c.text));
        return true;
    }
    error_ = fmt::format("expected {} column, found {}", slot_word(slot_, in_list), c.debug());
    return false;
  }

  Slot slot_ = Slot::Utf8;
  std::shared_ptr<arrow::ArrayBuilder> builder_;
  std::shared_ptr<arrow::ListBuilder> list_;  // set for List types
  arrow::ArrayBuilder* values_ = nullptr;     // the list's item builder
  std::optional<std::string> error_;
};

// The type inferred from a column's first non-null value, or the TypeError message
// that says why there is none.
struct Inferred {
  std::shared_ptr<arrow::DataType> type;
  std::string error;
};

std::shared_ptr<arrow::DataType> flat_type_of(Cell::Kind kind) {
  switch (kind) {
    case Cell::Kind::String: return arrow::utf8();
    case Cell::Kind::Int: return arrow::int64();
    case Cell::Kind::Float: return arrow::float64();
    case Cell::Kind::Bool: return arrow::boolean();
    default: return nullptr;
  }
}

Inferred infer_type(const Cell& first, std::string_view column) {
  if (first.kind != Cell::Kind::List) return {flat_type_of(first.kind), {}};
  // Only the first list decides, by its first non-null item.
  for (const ScalarValue& item : first.items()) {
    Cell::Kind kind = Cell::of(item).kind;
    if (kind == Cell::Kind::Null) continue;
    if (kind == Cell::Kind::List) {
      return {nullptr, fmt::format("column {} uses an unsupported nested list shape", column)};
    }
    return {arrow::list(arrow::field("item", flat_type_of(kind), true)), {}};
  }
  return {nullptr, fmt::format("cannot infer inner list type for column {}", column)};
}

bool has_null_item(const Cell& c) {
  if (c.kind != Cell::Kind::List) return false;
  for (const ScalarValue& item : c.items()) {
    if (std::holds_alternative<ScalarValue::Null>(item.node)) return true;
  }
  return false;
}

// Converts one element of a column. Objects of the exact builtin types are read in
// place (a str as a view of its UTF-8 text, valid while the caller holds the object);
// everything else is converted in full into `spill`, which the cell then views.
Cell read_cell(PyObject* o, std::string_view column, TableKind kind, bool int8_column,
               ScalarValue& spill) {
  Cell c;
  if (o == Py_None) return c;
  if (int8_column) {
    if (PyLong_CheckExact(o)) {
      long v = PyLong_AsLong(o);
      if (v >= -128 && v <= 127 && !(v == -1 && PyErr_Occurred() != nullptr)) {
        c.kind = Cell::Kind::Int;
        c.i = v;
        return c;
      }
      PyErr_Clear();
    }
    // Bools, __index__ objects, and the refusal of everything else.
    spill = scalar_from_py_any_with_context(o, column, kind);
    return Cell::of(spill);
  }
  if (o == Py_True || o == Py_False) {
    c.kind = Cell::Kind::Bool;
    c.b = o == Py_True;
    return c;
  }
  if (PyLong_CheckExact(o)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0) {
      c.kind = Cell::Kind::Int;
      c.i = v;
      return c;
    }
  } else if (PyFloat_CheckExact(o)) {
    c.kind = Cell::Kind::Float;
    c.f = PyFloat_AsDouble(o);
    return c;
  } else if (PyUnicode_CheckExact(o)) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(o, &size)) {
      c.kind = Cell::Kind::String;
      c.text = std::string_view(data, static_cast<std::size_t>(size));
      return c;
    }
    PyErr_Clear();  // lone surrogates: the full conversion raises the right error
  }
  spill = scalar_from_py_any_with_context(o, column, kind);
  return Cell::of(spill);
}

struct Column {
  std::shared_ptr<arrow::Field> field;
  std::shared_ptr<arrow::Array> array;
};

// Converts and builds one column in a single pass over its list. The type is known
// from the start for a reserved column and from the first non-null value otherwise;
// nulls met before that are counted and appended once the type is known. Errors are
// raised in the order the mapping checks them: conversion (as met), length, inference,
// fit.
Column build_column(PyObject* values, std::string_view column, TableKind kind,
                    std::optional<std::size_t> expected_length) {
  std::shared_ptr<arrow::DataType> type = reserved_dtype(column, kind);
  const bool int8_column = type != nullptr && type->id() == arrow::Type::INT8;
  const Py_ssize_t size_hint = PyList_Check(values) ? PyList_Size(values) : PyTuple_Size(values);
  std::optional<Appender> appender;
  if (type != nullptr) {
    appender.emplace(type);
    appender->reserve(size_hint);
  }
  std::string inference_error;
  std::size_t leading_nulls = 0;
  bool nullable = false;
  std::size_t length = 0;

  ScalarValue spill = ScalarValue::null();
  for (Py_ssize_t i = 0;; ++i) {
    Ref item = list_or_tuple_item(values, i);
    if (!item) break;
    ++length;
    Cell c = read_cell(item.get(), column, kind, int8_column, spill);
    if (c.kind == Cell::Kind::Null) {
      nullable = true;
      if (appender) {
        appender->append_null();
      } else {
        ++leading_nulls;
      }
      continue;
    }
    if (has_null_item(c)) nullable = true;
    if (!appender && inference_error.empty()) {
      Inferred inferred = infer_type(c, column);
      if (inferred.type == nullptr) {
        inference_error = std::move(inferred.error);
      } else {
        type = inferred.type;
        appender.emplace(type);
        appender->reserve(size_hint);
        for (std::size_t k = 0; k < leading_nulls; ++k) appender->append_null();
      }
    }
    if (appender) appender->append(c);
  }

  if (expected_length && length != *expected_length) {
    pyrt::raise(PyExc_ValueError,
                fmt::format("all columns must have the same length (column {} has {}, expected {})",
                            column, length, *expected_length));
  }
  if (!appender) {
    if (inference_error.empty()) {
      inference_error = fmt::format("cannot infer type for empty/null-only column {}", column);
    }
    pyrt::raise(PyExc_TypeError, inference_error);
  }
  return Column{arrow::field(std::string(column), type, nullable), appender->finish()};
}

}  // namespace

std::shared_ptr<arrow::DataType> reserved_dtype(std::string_view name, TableKind kind) {
  if (kind == TableKind::Node) {
    if (name == kIdCol) return arrow::utf8();
    if (name == kLabelCol) return arrow::list(arrow::field("item", arrow::utf8(), true));
    return nullptr;
  }
  if (name == kSrcCol || name == kDstCol || name == kTypeCol) return arrow::utf8();
  if (name == kDirectionCol) return arrow::int8();
  return nullptr;
}

std::shared_ptr<arrow::RecordBatch> record_batch_from_py_mapping(PyObject* mapping,
                                                                 TableKind kind) {
  if (!PyDict_Check(mapping)) {
    pyrt::raise(PyExc_TypeError, "expected a dict[str, list] column mapping");
  }
  // A snapshot of the pairs: converting values can run Python code that changes the dict.
  Ref items = pyrt::check(PyDict_Items(mapping));
  const Py_ssize_t n = PyList_Size(items.get());
  arrow::FieldVector fields;
  arrow::ArrayVector arrays;
  std::optional<std::size_t> expected_length;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);
    PyObject* key = PyTuple_GetItem(pair, 0);
    PyObject* values = PyTuple_GetItem(pair, 1);
    std::string column = dict_key_text(key, "column mapping keys must be strings");
    if (!PyList_Check(values) && !PyTuple_Check(values)) {
      pyrt::raise(PyExc_TypeError, fmt::format("column {} must be a list or tuple", column));
    }
    Column built = build_column(values, column, kind, expected_length);
    expected_length = static_cast<std::size_t>(built.array->length());
    fields.push_back(std::move(built.field));
    arrays.push_back(std::move(built.array));
  }
  if (arrays.empty()) {
    pyrt::raise(PyExc_ValueError, "a record batch needs a row count or at least one column");
  }
  const std::int64_t rows = arrays.front()->length();
  return arrow::RecordBatch::Make(arrow::schema(std::move(fields)), rows, std::move(arrays));
}

std::shared_ptr<arrow::Array> build_array_from_scalar_values(
    std::span<const ScalarValue> values, const std::shared_ptr<arrow::DataType>& type) {
  Appender appender(type);
  appender.reserve(static_cast<std::int64_t>(values.size()));
  for (const ScalarValue& v : values) {
    appender.append(Cell::of(v));
    appender.raise_if_failed();
  }
  return appender.finish();
}

std::shared_ptr<const GraphFrame> graph_from_py_mappings(PyObject* nodes, PyObject* edges) {
  auto node_batch = record_batch_from_py_mapping(nodes, TableKind::Node);
  auto edge_batch = record_batch_from_py_mapping(edges, TableKind::Edge);
  NodeFrame node_frame = NodeFrame::from_record_batch(std::move(node_batch));
  EdgeFrame edge_frame = EdgeFrame::from_record_batch(std::move(edge_batch));
  return std::make_shared<const GraphFrame>(
      GraphFrame::create(std::move(node_frame), std::move(edge_frame)));
}

namespace {

PyGraphFrame graph(PyObject* nodes, PyObject* edges) {
  return PyGraphFrame{graph_from_py_mappings(nodes, edges)};
}

}  // namespace

const pyrt::Callable kGraphFunction = pyrt::function<&graph>("graph(*, nodes, edges)");

}  // namespace vormid::py
