// Neighbour aggregation: for every row of a node table, one aggregate over the node's
// outgoing edges of one type and the neighbours at their far ends, appended as a new
// column.
//
// Only outgoing edges count (whatever their `_direction` code), in outgoing CSR order
// (by the neighbour's local index, then by edge row). The per-edge expression reads
// the edge's columns first and the neighbour's node columns otherwise. Null values are
// left out; count counts edges without evaluating anything.
//
// Output types: count Int64, mean Float64, list List<item: T> (nullable items), sum,
// first and last the expression's type T; a sum over Int8 is widened to Int64, since
// sums over small integers routinely leave their range.
//
// Thread-safety: pure over the read-only graph. Failures throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame/graph_frame.hpp"
#include "core/query/expr.hpp"
#include "lazy/executor/value.hpp"

namespace arrow {
class DataType;
class RecordBatch;
}  // namespace arrow

namespace vormid {

// "count", "sum", "mean", "list", "first", "last", or the outermost alias's name.
std::string agg_output_name(const AggExpr& agg);

// The output column's type (errors of infer_expr_type for a bad expression).
std::shared_ptr<arrow::DataType> agg_output_type(const GraphFrame& graph, const AggExpr& agg);

// Reduces the non-null values of one node (TypeMismatch "sum expects int values, got
// {}", "sum expects numeric values, got {}", "mean expects numeric values, got {}").
Value reduce_agg_values(const AggExpr& agg, std::vector<Value> values);

// `expr` for one edge: columns of the edge batch win over those of the neighbour's
// one-row batch; PatternCol is UnsupportedOperation.
Value evaluate_neighbor_expr(const arrow::RecordBatch& neighbor, const arrow::RecordBatch& edges,
                             std::int64_t edge_row, const Expr& expr);

// The aggregate of one node of `graph` (NodeNotFound for a neighbour id that is not a
// node).
Value aggregate_for_node(const GraphFrame& graph, std::string_view id,
                         std::string_view edge_type, const AggExpr& agg);

// `nodes` with the aggregate of each row's node appended under agg_output_name.
NodeFrame aggregate_neighbors(const GraphFrame& graph, const NodeFrame& nodes,
                              std::string_view edge_type, const AggExpr& agg);

}  // namespace vormid
