// Exact equality of Arrow data types.
#pragma once

namespace arrow {
class DataType;
}

namespace vormid {

// True when `a` and `b` are the same type down to every nested field: type ids and
// parameters, and each child field's name, nullability and metadata. Arrow's own
// DataType::Equals lets the child of a list-like type go by any name, so
// List(element: Int64) would pass for List(Int64) there; here it does not. Walks
// the nesting with an explicit stack.
bool arrow_types_exactly_equal(const arrow::DataType& a, const arrow::DataType& b);

}  // namespace vormid
