// The Arrow type of an expression over a graph, worked out without evaluating it.
//
// Columns take their field's type (edge columns win over node columns of the same
// name), literals their value's type (lists by their first item, Utf8 when empty),
// casts their target type, comparisons and logical and text tests Boolean; an
// arithmetic tree is Float64 when any operand is, else Int64. Pure; may run on any
// thread. Failures throw GFError.
#pragma once

#include <memory>

#include <arrow/type_fwd.h>

#include "core/query/expr.hpp"

namespace vormid {

class GraphFrame;

// The type of `expr` over `graph`. ColumnNotFound for an unknown column;
// UnsupportedOperation "PatternCol({}.{}) requires PatternMatch execution".
std::shared_ptr<arrow::DataType> infer_expr_type(const GraphFrame& graph, const Expr& expr);

}  // namespace vormid
