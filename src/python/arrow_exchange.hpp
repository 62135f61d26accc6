// Record batches and arrays crossing to and from pyarrow through the Arrow C data and
// C stream interfaces, without copying buffers.
//
// Outgoing data is handed to pyarrow's `_import_from_c`; incoming data is taken from the
// Arrow PyCapsule interface (`__arrow_c_array__`, `__arrow_c_schema__`) or else from
// pyarrow objects' `_export_to_c`. Every C structure is released exactly once: by
// whoever took it over, or by us (or the capsule that holds it) when nobody did.
// Incoming arrays are fully validated before use.
//
// All functions need the interpreter lock.
#pragma once

#include <memory>

#include "python/pyrt/ref.hpp"

namespace arrow {
class Array;
class RecordBatch;
class Schema;
class Status;
}  // namespace arrow

namespace vormid::py {

// A pyarrow RecordBatch sharing the batch's buffers. Any failure (pyarrow missing, an
// Arrow error, a failure inside pyarrow) is raised as RuntimeError "{type}: {message}"
// naming the underlying exception.
pyrt::Ref batch_to_pyarrow(const std::shared_ptr<arrow::RecordBatch>& batch);

// A pyarrow Array sharing the array's buffers; failures as for batch_to_pyarrow.
pyrt::Ref array_to_pyarrow(const std::shared_ptr<arrow::Array>& array);

// A record batch from an object offering `__arrow_c_array__` (a struct array without
// top-level nulls) or from a pyarrow RecordBatch. Throws PythonError: TypeError for an
// object of the wrong kind (callers name their argument with pyrt::as_argument),
// ValueError for badly named capsules or top-level nulls, pyarrow's ArrowException for
// data that Arrow refuses (including data that fails full validation).
std::shared_ptr<arrow::RecordBatch> batch_from_python(PyObject* value);

// An array from an object offering `__arrow_c_array__` or from a pyarrow Array; failures
// as for batch_from_python.
std::shared_ptr<arrow::Array> array_from_python(PyObject* value);

// A schema from an object offering `__arrow_c_schema__` or from a pyarrow Schema.
std::shared_ptr<arrow::Schema> schema_from_python(PyObject* value);

// The pointer held by a capsule that must be named `name`: ValueError "Expected schema
// PyCapsule to have name set." / "Expected name '{}' in PyCapsule, instead got '{}'".
void* capsule_pointer(PyObject* capsule, const char* name);

// TypeError "Expected instance of {}.{}, got {}.{}" unless `value` is an instance of
// pyarrow's class `class_name`.
void check_pyarrow_instance(PyObject* value, const char* class_name);

// Raises pyarrow.ArrowException carrying the status text; an out-of-memory status is
// thrown as check_arrow throws it instead (AllocationFailure: MemoryError).
[[noreturn]] void raise_arrow_exception(const arrow::Status& status);

}  // namespace vormid::py
