// Plan execution: evaluates an optimized LogicalPlan bottom-up over one in-memory graph.
//
// Each plan node yields a value in one of four domains (graph, node table, edge table,
// pattern rows); a node that cannot take its input's domain fails with
// UnsupportedOperation naming the node and the refused domains. The graph is only
// read; the caller keeps it alive for the whole call. Failures throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/query/logical_plan.hpp"

namespace arrow {
class RecordBatch;
}

namespace vormid {

// The result of executing one plan node. Messages call the domains graph, node, edge
// and pattern-row.
struct ExecutionValue {
  struct Graph {
    GraphFrame value;
  };
  struct Nodes {
    NodeFrame value;
  };
  struct Edges {
    EdgeFrame value;
  };
  struct PatternRows {
    std::shared_ptr<arrow::RecordBatch> value;
  };
  using Node = std::variant<Graph, Nodes, Edges, PatternRows>;

  Node node;

  template <AlternativeOf<Node> Alt>
  ExecutionValue(Alt&& alt) : node(std::forward<Alt>(alt)) {}  // NOLINT
};

// Executes `plan` over `graph`. Expansion, traversal, pattern matching and neighbour
// aggregation walk `graph` itself; their plan input only supplies the start nodes.
// Cache nodes are passed over; a Hint hands the node below it to its hint executor.
// The plan is walked in a loop, so its depth is not bounded by the machine stack.
ExecutionValue execute(const LogicalPlan& plan, const GraphFrame& graph);

// `execute` for a caller that takes the result as a node table (a graph value as its
// nodes): steps whose graph result is only read as nodes may answer with the nodes
// alone. The node table is the same.
ExecutionValue execute_for_nodes(const LogicalPlan& plan, const GraphFrame& graph);

// GFError::UnsupportedOperation carrying `message`.
GFError unsupported_plan(std::string_view message);

// The node table of a Nodes or Graph value; UnsupportedOperation "{operation} cannot
// consume an edge or pattern-row domain" otherwise.
NodeFrame require_nodes(const ExecutionValue& value, std::string_view operation);
// The edge table of an Edges or Graph value; UnsupportedOperation "{operation} cannot
// consume a node or pattern-row domain" otherwise.
EdgeFrame require_edges(const ExecutionValue& value, std::string_view operation);

// Hint executors, each given the plan below its hint:
// - TopK: a Sort input keeps only its first n rows (a partial sort equal to the prefix
//   of the full sort; "TopK Sort requires a node or edge domain, not a graph or
//   pattern-row domain" for other domains); any other input runs unhinted.
ExecutionValue execute_top_k(const LogicalPlan& input, const GraphFrame& graph, std::uint64_t n);
// - LimitAware: an Expand or Traverse input stops once n nodes are visited; any other
//   input runs unhinted.
ExecutionValue execute_limit_aware(const LogicalPlan& input, const GraphFrame& graph,
                                   std::uint64_t n);
// - PartitionParallel: an Expand input is split over the worker pool by start nodes
//   (same result as unsplit); any other input runs unhinted.
ExecutionValue execute_partition_parallel(const LogicalPlan& input, const GraphFrame& graph);

}  // namespace vormid
