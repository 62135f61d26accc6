// Record batches and graphs built from Python column mappings: a dict of column name to
// a list (or tuple) of values, one value per row.
//
// Reserved columns get their fixed types; every other column's type is inferred from
// its first non-null value (str -> Utf8, int -> Int64, float -> Float64, bool ->
// Boolean, list -> List of those four, judged by the first list's first non-null item).
// Conversion runs column by column in one pass over each list, straight into Arrow
// builders, without an intermediate value per row.
//
// Failures are Python exceptions (PythonError); graph-model errors are GFErrors, which
// the exception boundary maps. All functions need the interpreter lock.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "core/query/expr.hpp"
#include "python/convert.hpp"
#include "python/pyrt/def.hpp"

namespace arrow {
class Array;
class DataType;
class RecordBatch;
}  // namespace arrow

namespace vormid {
class GraphFrame;
}

namespace vormid::py {

// The fixed type of a reserved column of that table kind, or null for any other name:
// node `_id` Utf8, `_label` List(Utf8) (item field "item", nullable); edge `_src`,
// `_dst`, `_type` Utf8, `_direction` Int8.
std::shared_ptr<arrow::DataType> reserved_dtype(std::string_view name, TableKind kind);

// The record batch of a column mapping, checked in this order, column by column in dict
// order: the mapping is a dict (TypeError "expected a dict[str, list] column mapping");
// the key is a str (TypeError "column mapping keys must be strings"); the value is a list
// or tuple (TypeError "column {} must be a list or tuple"); every value converts
// (scalar_from_py_any_with_context); the length equals the previous column's (ValueError
// "all columns must have the same length (column {} has {}, expected {})"); the type can
// be inferred (TypeError "cannot infer type for empty/null-only column {}", "column {}
// uses an unsupported nested list shape", "cannot infer inner list type for column {}");
// every value fits the type (as build_array_from_scalar_values). A field is nullable when
// a value or a list item is None. An empty mapping raises ValueError.
std::shared_ptr<arrow::RecordBatch> record_batch_from_py_mapping(PyObject* mapping,
                                                                 TableKind kind);

// An array of `type` from literal values; Null gives a null entry. Supported types:
// Boolean, Int8 (-128..127), Int64, Float64 (ints widened), Utf8, and List of Boolean,
// Int64, Float64 or Utf8. The first value that does not fit raises TypeError "expected
// {kind} column, found {value debug}" ("int8 column value is out of range" for an Int8
// value out of range); another type raises TypeError "unsupported list element type: {}"
// or "unsupported inferred column type: {}" before any value is read. A column beyond
// the 32-bit offsets of Utf8 or List arrays raises ValueError.
std::shared_ptr<arrow::Array> build_array_from_scalar_values(
    std::span<const ScalarValue> values, const std::shared_ptr<arrow::DataType>& type);

// The graph of a node mapping and an edge mapping: both batches first (node, then edge),
// then NodeFrame and EdgeFrame validation, then the endpoint check (DanglingEdge).
std::shared_ptr<const GraphFrame> graph_from_py_mappings(PyObject* nodes, PyObject* edges);

// The module function `graph(*, nodes, edges)`.
extern const pyrt::Callable kGraphFunction;

}  // namespace vormid::py
