// The filter operators: the rows of a node or edge table whose predicate holds.
//
// Predicates are evaluated vectorised (vector_eval.hpp); kept rows are gathered in
// parallel, in row order. Thread-safety: pure functions over immutable frames.
// Failures throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <arrow/type_fwd.h>

#include "core/frame/edge_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/query/expr.hpp"

namespace vormid {

// Rows of the table whose predicate is true, in order. Every row must evaluate to a
// Bool: the first row that fails or yields another value (Null included) fails the
// filter ("filter predicate must evaluate to bool, got {}"). A table without rows
// returns an empty table without evaluating anything.
NodeFrame filter_node_rows(const NodeFrame& nodes, const Expr& predicate);
EdgeFrame filter_edge_rows(const EdgeFrame& edges, const Expr& predicate);

// The rows whose flag is set, in order (what a row mask keeps), gathered in parallel.
std::shared_ptr<arrow::RecordBatch> filter_rows(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                std::span<const std::uint8_t> keep);

}  // namespace vormid
