// Arrow arrays built from computed values: the output columns of aggregations and of
// pattern fields that are not plain gathers.
//
// Pure; may run on any thread. Failures throw GFError.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <arrow/type_fwd.h>

#include "lazy/executor/value.hpp"

namespace vormid {

class NodeFrame;

// An array of `type` holding `values` in order (Null values become null slots).
// Boolean, Int8, Int64, Float64, Utf8 and List of Utf8/Int64/Float64 are supported;
// list arrays carry exactly the requested child field. TypeMismatch for a value that
// does not fit (an Int outside the Int8 range included), UnsupportedOperation
// "aggregation result type {} is not implemented yet" for another type.
std::shared_ptr<arrow::Array> build_value_array(const std::shared_ptr<arrow::DataType>& type,
                                                std::vector<Value> values);

// UnsupportedOperation "aggregation result type {} is not implemented yet" unless
// build_value_array can build arrays of `type`.
void check_value_array_type(const arrow::DataType& type);

// `nodes` with one more nullable column `name` of `type` holding `values` (one per
// row), validated through NodeFrame::from_record_batch (ReservedColumnName for a name
// beginning with '_'). SchemaMismatch "column '{}' already exists in the node table"
// when `nodes` has a column of that name.
NodeFrame append_node_column(const NodeFrame& nodes, std::string name,
                             std::shared_ptr<arrow::DataType> type, std::vector<Value> values);

}  // namespace vormid
