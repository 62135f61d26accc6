/*
 * Moves Arrow arrays, schemas and record batches between C++ and pyarrow through the Arrow C data
 * and C stream interfaces. Outgoing data is exported into Owned C structures, and their addresses
 * go to pyarrow's `_import_from_c` as Python ints. Incoming data comes either from
 * `__arrow_c_array__`/`__arrow_c_schema__` capsules, whose names capsule_pointer checks, or from
 * pyarrow's `_export_to_c` writing into Owned structures. A failing Arrow status becomes
 * pyarrow.ArrowException through raise_arrow_exception, and the outgoing functions rethrow any
 * Python error as RuntimeError.
 */
#include "python/arrow_exchange.hpp"

#include <cstring>
#include <optional>
#include <vector>

#include <arrow/api.h>
#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>
#include <fmt/format.h>

#include "core/util/arrow_status.hpp"
#include "io/arrow_c_import.hpp"
#include "python/pyrt/convert.hpp"

namespace vormid::py {
namespace {

using pyrt::Ref;

// A C interface structure that we own until somebody moves it out; released on scope
// exit unless it was moved (release set to null) or released already.
template <class S>
struct Owned {
  // Value-initialized, so `release` starts null and the destructor does nothing for a structure
  // that was never filled.
  S c{};
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // After an importer has moved the contents out, `release` is null and nothing happens here. If
  // the import failed first, the structure is still filled, and it is released here exactly once.
  ~Owned() {
    if (c.release != nullptr) c.release(&c);
  }
  // The address as a Python int is only valid while this Owned lives, so the callee must take the
  // contents during the call it is passed to.
  Ref address() { return pyrt::check(PyLong_FromVoidPtr(&c)); }
};

// Gives the value, or raises pyarrow.ArrowException (MemoryError for out-of-memory) from the
// failing status.
template <class T>
T unwrap(arrow::Result<T> result) {
  if (!result.ok()) raise_arrow_exception(result.status());
  return std::move(result).ValueUnsafe();
}

void check_status(const arrow::Status& st) {
  if (!st.ok()) raise_arrow_exception(st);
}

// The original exception's type name is kept in the text, e.g. "ArrowException: Invalid: ...".
[[noreturn]] void raise_as_runtime_error(const pyrt::PythonError& e) {
  pyrt::raise(PyExc_RuntimeError, fmt::format("{}: {}", e.type_name(), e.message()));
}

// The two structures of `value.__arrow_c_array__()`, still owned by their capsules
// (kept alive by `owner`): importing moves their contents out, and a capsule releases
// whatever was not moved when it goes away.
struct CapsulePair {
  // Holds the returned tuple, which keeps both capsules alive; `schema` and `array` point into
  // capsule memory, so they are usable only while this pair lives.
  Ref owner;
  ArrowSchema* schema;
  ArrowArray* array;
};

CapsulePair arrow_c_array(PyObject* value) {
  Ref result = pyrt::call_method(value, "__arrow_c_array__");
  if (!PyTuple_Check(result.get())) {
    pyrt::raise(PyExc_TypeError, "Expected __arrow_c_array__ to return a tuple.");
  }
  // For a tuple with fewer than two items this returns null with IndexError set, and that error is
  // thrown as it stands.
  PyObject* schema_capsule = PyTuple_GetItem(result.get(), 0);
  if (schema_capsule == nullptr) pyrt::throw_python_error();
  if (!PyCapsule_CheckExact(schema_capsule)) pyrt::raise_cannot_convert(schema_capsule, "PyCapsule");
  PyObject* array_capsule = PyTuple_GetItem(result.get(), 1);
  if (array_capsule == nullptr) pyrt::throw_python_error();
  if (!PyCapsule_CheckExact(array_capsule)) pyrt::raise_cannot_convert(array_capsule, "PyCapsule");
  // The capsule names are checked against "arrow_schema" and "arrow_array" before their pointers
  // are used.
  auto* schema = static_cast<ArrowSchema*>(capsule_pointer(schema_capsule, "arrow_schema"));
  auto* array = static_cast<ArrowArray*>(capsule_pointer(array_capsule, "arrow_array"));
  return CapsulePair{std::move(result), schema, array};
}

}  // namespace

void raise_arrow_exception(const arrow::Status& status) {
  throw_if_out_of_memory(status);
  Ref pyarrow = pyrt::import_module("pyarrow");
  Ref exc_type = pyrt::getattr(pyarrow.get(), "ArrowException");
  pyrt::raise(exc_type.get(), status.ToString());
}

void* capsule_pointer(PyObject* capsule, const char* name) {
  const char* actual = PyCapsule_GetName(capsule);
  // A null name means either that no name was set (no error pending) or that the call failed
  // (error pending); only the second case throws the pending error.
  if (actual == nullptr) {
    if (PyErr_Occurred() != nullptr) pyrt::throw_python_error();
    pyrt::raise(PyExc_ValueError, "Expected schema PyCapsule to have name set.");
  }
  if (std::strcmp(actual, name) != 0) {
    pyrt::raise(PyExc_ValueError,
                fmt::format("Expected name '{}' in PyCapsule, instead got '{}'", name, actual));
  }
  // GetPointer checks the name again, and it fails with an error set if the capsule is invalid.
  void* pointer = PyCapsule_GetPointer(capsule, name);
  if (pointer == nullptr) pyrt::throw_python_error();
  return pointer;
}

void check_pyarrow_instance(PyObject* value, const char* class_name) {
  Ref pyarrow = pyrt::import_module("pyarrow");
  Ref cls = pyrt::getattr(pyarrow.get(), class_name);
  // A result of 1 means an instance. Otherwise the TypeError names both classes by module and
  // name, e.g. "Expected instance of pyarrow.lib.Array, got builtins.list".
  if (pyrt::check_rc(PyObject_IsInstance(value, cls.get())) == 1) return;
  auto attr_text = [](PyObject* o, const char* attr) {
    return pyrt::to_text(pyrt::getattr(o, attr).get());
  };
  PyObject* value_type = reinterpret_cast<PyObject*>(Py_TYPE(value));
  pyrt::raise(PyExc_TypeError,
              fmt::format("Expected instance of {}.{}, got {}.{}", attr_text(cls.get(), "__module__"),
                          attr_text(cls.get(), "__name__"), attr_text(value_type, "__module__"),
                          attr_text(value_type, "__name__")));
}

pyrt::Ref batch_to_pyarrow(const std::shared_ptr<arrow::RecordBatch>& batch) {
  try {
    Ref pyarrow = pyrt::import_module("pyarrow");
    Ref reader_class = pyrt::getattr(pyarrow.get(), "RecordBatchReader");
    // A new batch object over the same schema and column arrays: no buffers are copied.
    auto copy = arrow::RecordBatch::Make(batch->schema(), batch->num_rows(), batch->columns());
    // A one-batch reader is exported as a C stream; pyarrow takes the stream over, and
    // `read_next_batch` then yields that single batch.
    auto reader = unwrap(arrow::RecordBatchReader::Make({copy}, batch->schema()));
    Owned<ArrowArrayStream> stream;
    check_status(arrow::ExportRecordBatchReader(reader, &stream.c));
    Ref py_reader = pyrt::call_method(reader_class.get(), "_import_from_c", stream.address().get());
    return pyrt::call_method(py_reader.get(), "read_next_batch");
  } catch (const pyrt::PythonError& e) {
    raise_as_runtime_error(e);
  }
}

pyrt::Ref array_to_pyarrow(const std::shared_ptr<arrow::Array>& array) {
  try {
    Ref pyarrow = pyrt::import_module("pyarrow");
    Ref array_class = pyrt::getattr(pyarrow.get(), "Array");
    Owned<ArrowArray> c_array;
    Owned<ArrowSchema> c_schema;
    // Both structures are filled here; if `_import_from_c` takes them, their `release` becomes
    // null and Owned releases nothing.
    check_status(arrow::ExportArray(*array, &c_array.c, &c_schema.c));
    return pyrt::call_method(array_class.get(), "_import_from_c", c_array.address().get(),
                             c_schema.address().get());
  } catch (const pyrt::PythonError& e) {
    raise_as_runtime_error(e);
  }
}

std::shared_ptr<arrow::Array> array_from_python(PyObject* value) {
  // The capsule interface is tried first, so any object offering it is accepted without the
  // pyarrow class check.
  if (PyObject_HasAttrString(value, "__arrow_c_array__") == 1) {
    CapsulePair pair = arrow_c_array(value);
    // `pair` outlives the import: the import moves contents out of the capsule structures, and the
    // capsules release what is left.
    return unwrap(import_c_array(pair.array, pair.schema));
  }
  check_pyarrow_instance(value, "Array");
  Owned<ArrowArray> c_array;
  Owned<ArrowSchema> c_schema;
  // pyarrow writes into our structures; its return value is dropped, and import then moves the
  // contents out.
  pyrt::call_method(value, "_export_to_c", c_array.address().get(), c_schema.address().get());
  return unwrap(import_c_array(&c_array.c, &c_schema.c));
}

std::shared_ptr<arrow::Schema> schema_from_python(PyObject* value) {
  if (PyObject_HasAttrString(value, "__arrow_c_schema__") == 1) {
    // The capsule stays referenced by `capsule` until ImportSchema has moved the schema out of it.
    Ref capsule = pyrt::call_method(value, "__arrow_c_schema__");
    if (!PyCapsule_CheckExact(capsule.get())) pyrt::raise_cannot_convert(capsule.get(), "PyCapsule");
    auto* c_schema = static_cast<ArrowSchema*>(capsule_pointer(capsule.get(), "arrow_schema"));
    return unwrap(arrow::ImportSchema(c_schema));
  }
  check_pyarrow_instance(value, "Schema");
  Owned<ArrowSchema> c_schema;
  pyrt::call_method(value, "_export_to_c", c_schema.address().get());
  return unwrap(arrow::ImportSchema(&c_schema.c));
}

std::shared_ptr<arrow::RecordBatch> batch_from_python(PyObject* value) {
  std::shared_ptr<arrow::Schema> schema;
  std::vector<std::shared_ptr<arrow::Array>> columns;
  std::optional<std::int64_t> num_rows;

  if (PyObject_HasAttrString(value, "__arrow_c_array__") == 1) {
    CapsulePair pair = arrow_c_array(value);
    CBatch imported = unwrap(import_c_batch(pair.array, pair.schema));
    switch (imported.refusal) {
      case CBatch::Refusal::kNotStruct:
        pyrt::raise(PyExc_TypeError, "Expected Struct type from __arrow_c_array.");
      case CBatch::Refusal::kTopLevelNulls:
        pyrt::raise(PyExc_ValueError,
                    "cannot import a struct array with top-level nulls as a record batch");
      case CBatch::Refusal::kNone: break;
    }
    // Both paths end with schema, columns and row count, so the checks below apply to either
    // source.
    schema = imported.batch->schema();
    columns = imported.batch->columns();
    num_rows = imported.batch->num_rows();
  } else {
    check_pyarrow_instance(value, "RecordBatch");
    schema = schema_from_python(pyrt::getattr(value, "schema").get());
    Ref column_list = pyrt::getattr(value, "columns");
    if (!PyList_Check(column_list.get())) pyrt::raise_cannot_convert(column_list.get(), "list");
    // A snapshot: importing an item runs Python code, which could change the list.
    Ref items = pyrt::check(PyList_AsTuple(column_list.get()));
    for (Py_ssize_t i = 0; i < PyTuple_Size(items.get()); ++i) {
      columns.push_back(array_from_python(PyTuple_GetItem(items.get(), i)));
    }
    // The row count is optional: a missing attribute, a non-int, an overflow (-1) or a negative
    // value leaves `num_rows` empty, and PyErr_Clear drops any error this raised.
    Ref rows = Ref::steal(PyObject_GetAttrString(value, "num_rows"));
    if (rows && PyLong_Check(rows.get())) {
      long long r = PyLong_AsLongLong(rows.get());
      if (r >= 0) num_rows = r;
    }
    PyErr_Clear();
  }

  // E.g. 3 columns against a 2-field schema raises ArrowException "number of columns (3) does not
  // match the schema (2 fields)".
  if (static_cast<int>(columns.size()) != schema->num_fields()) {
    raise_arrow_exception(arrow::Status::Invalid(
        fmt::format("number of columns ({}) does not match the schema ({} fields)",
                    columns.size(), schema->num_fields())));
  }
  // The length is num_rows if known, otherwise the first column's length, otherwise 0 when there
  // are no columns.
  std::int64_t length = num_rows ? *num_rows : (columns.empty() ? 0 : columns[0]->length());
  auto batch = arrow::RecordBatch::Make(schema, length, std::move(columns));
  // Catches columns that disagree with the schema or the length, e.g. num_rows 5 with a 4-row
  // column.
  check_status(batch->Validate());
  return batch;
}

}  // namespace vormid::py
