// The lazy graph frame: a query that has been described but not run.
//
// A frame is a logical plan and, when the query runs over an in-memory graph, a shared
// handle to that immutable graph. Builders consume the frame and wrap its plan in one
// new node (they check nothing and cannot fail); `explain` prints the optimized plan;
// the collect operations optimize the plan, execute it over the graph and check that
// the result has the kind asked for.
//
// Builders and collect operations are rvalue-qualified: `std::move(frame).limit(5)`
// consumes `frame`; to keep a frame, call them on a copy (`LazyGraphFrame(frame)`),
// which costs a reference count per plan node kind, not a copy of the tree. The graph
// is shared by every frame derived from one `from_graph`.
//
// A frame is used by one caller at a time; the graph it refers to may be read by many
// frames and threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/direction.hpp"
#include "core/query/expr.hpp"
#include "core/query/logical_plan.hpp"
#include "core/query/optimizer/optimizer.hpp"
#include "core/query/pattern.hpp"

namespace arrow {
class RecordBatch;
}

namespace vormid {

class GraphFrame;
class NodeFrame;
class EdgeFrame;
struct ExecutionValue;

class LazyGraphFrame {
 public:
  LogicalPlan plan;
  // Absent for a frame over a database source: such a frame explains but cannot be
  // collected.
  std::shared_ptr<const GraphFrame> graph;

  LazyGraphFrame(LogicalPlan plan, std::shared_ptr<const GraphFrame> graph);

  // A Scan of all node and edge columns over a new InMemoryConnector, holding a new
  // shared copy of `graph` (arrays and adjacency shared, not copied). Cannot fail.
  static LazyGraphFrame from_graph(const GraphFrame& graph);

  // Builders: each consumes the frame and wraps its plan in one new node.
  LazyGraphFrame filter_nodes(Expr predicate) &&;
  LazyGraphFrame filter_edges(Expr predicate) &&;
  LazyGraphFrame select_nodes(std::vector<std::string> columns) &&;
  LazyGraphFrame select_edges(std::vector<std::string> columns) &&;
  // An Expand without pre-filter.
  LazyGraphFrame expand(EdgeTypeSpec edge_type, std::uint32_t hops, Direction direction) &&;
  LazyGraphFrame aggregate_neighbors(std::string edge_type, AggExpr agg) &&;
  LazyGraphFrame match_pattern(Pattern pattern, std::optional<Expr> where) &&;
  LazyGraphFrame sort(std::string by, bool descending) &&;
  LazyGraphFrame limit(std::uint64_t n) &&;

  // The plan after the default optimizer; the frame's own plan is unchanged.
  LogicalPlan optimized_plan() const;
  // format_plan of optimized_plan at depth 0. Works with or without a graph; cannot
  // fail.
  std::string explain() const;

  // Each consumes the frame. Without a graph: UnsupportedOperation "<name> requires
  // physical planning/execution, which is not implemented yet". Execution failures are
  // thrown unchanged. A result of the wrong kind: DomainMismatch (see the .cc). The
  // forms without options use OptimizerOptions::defaults().
  GraphFrame collect() &&;
  GraphFrame collect_with_options(OptimizerOptions options) &&;
  // A graph result gives its node table.
  NodeFrame collect_nodes() &&;
  NodeFrame collect_nodes_with_options(OptimizerOptions options) &&;
  // A graph result gives its edge table.
  EdgeFrame collect_edges() &&;
  EdgeFrame collect_edges_with_options(OptimizerOptions options) &&;
  std::shared_ptr<arrow::RecordBatch> collect_pattern_rows() &&;
  std::shared_ptr<arrow::RecordBatch> collect_pattern_rows_with_options(
      OptimizerOptions options) &&;

  // Steps 1 to 4 of every collect, before the result check: the value of the plan
  // optimized with `options` over the graph. `operation` names the caller in the
  // missing-graph error. A failure after the passes is decided by the plan as written
  // (see the .cc).
  ExecutionValue execute_with_options(const OptimizerOptions& options,
                                      std::string_view operation) &&;
};

// The result checks of the collect operations (step 5): the value of the kind asked
// for, a graph's node or edge table where a table is asked for, else DomainMismatch
// with the operation's message.
GraphFrame graph_result(ExecutionValue value);
NodeFrame nodes_result(ExecutionValue value);
EdgeFrame edges_result(ExecutionValue value);
std::shared_ptr<arrow::RecordBatch> pattern_rows_result(ExecutionValue value);

}  // namespace vormid
