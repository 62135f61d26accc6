// Expansion and traversal: the neighbourhood of a set of start nodes as a new graph.
//
// `expand_graph` is a breadth-first search of `hops` hops over the edge table's CSR
// adjacency. A walk in direction Out follows an edge from `_src` to `_dst` when its
// stored `_direction` code is Out or Both; a walk In follows it from `_dst` to `_src`
// when its code is Out, In or Both; Both and None walks follow every edge both ways
// without reading codes. An edge is walked when its type is selected, and its far node
// passes the optional pre-filter (start nodes are never tested); a node first reached
// at hop k is expanded at hop k + 1. The result holds the visited nodes (start nodes
// included) and exactly the walked edges, both in the graph's row order.
//
// `traverse_graph` runs one hop per step, each with its own type selection and walking
// direction, ignoring stored codes; every reached node (revisits included) forms the
// next frontier.
//
// Searches work on local node indices with bitmaps; the frontier is kept in discovery
// order, so a limited search keeps a deterministic set of nodes. Unlimited results do
// not depend on that order, nor on how the partition-parallel executor splits the
// start nodes (the union of per-chunk searches is the search from all of them).
//
// Thread-safety: the graph is only read; the first In/Both/None walk builds the edge
// table's incoming index (once, safely). Failures throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/direction.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/query/expr.hpp"
#include "core/query/logical_plan.hpp"
#include "core/query/pattern.hpp"
#include "lazy/executor/expr_eval.hpp"

namespace vormid {

// The expansion's node pre-filter: whether a node passes the optional predicate
// evaluated on its row. Results are remembered per node row. One object per thread.
class NodePreFilter {
 public:
  NodePreFilter(const NodeFrame& nodes, const Expr* pre_filter);
  // True without a pre-filter (for any id). Otherwise NodeNotFound for an id that is
  // not a node, the evaluation's error, or TypeMismatch "node pre_filter must
  // evaluate to bool, got {}".
  bool passes(std::string_view id);
  // The same for a node row (< row count).
  bool passes_row(std::uint32_t row);
  bool active() const { return program_ != nullptr; }

 private:
  const NodeFrame& nodes_;
  std::unique_ptr<ExprProgram> program_;
  std::unique_ptr<RowEvaluator> evaluator_;
  std::vector<std::uint8_t> memo_;  // per node row: 0 unknown, 1 false, 2 true
};

// One-shot form of NodePreFilter::passes.
bool candidate_passes_pre_filter(const NodeFrame& nodes, std::string_view id,
                                 const Expr* pre_filter);

// The node id of every local index of the edge table (views into its `_src` and
// `_dst` arrays), after checking that both are Utf8 columns (MissingReservedColumn,
// ReservedColumnType).
std::span<const std::string_view> build_edge_node_ids(const EdgeFrame& edges);

// What a search visited and walked.
struct ExpandSets {
  std::vector<std::string_view> start_ids;  // distinct start ids, first appearance order
  std::vector<std::uint32_t> reached;       // local indices first reached (not start ids)
  std::vector<std::uint32_t> walked;        // edge rows walked, each once
};

// The search from `start_ids` (views that must outlive the result). With a limit, it
// stops right after the walked edge that brings the visited count (start ids
// included) to the limit. InvalidDirection for an Out/In walk over a code outside
// 0..3; pre-filter errors (NodeNotFound, evaluation errors, TypeMismatch "node
// pre_filter must evaluate to bool, got {}").
ExpandSets expand_graph_raw(const GraphFrame& graph, std::span<const std::string_view> start_ids,
                            const EdgeTypeSpec& edge_type, std::uint32_t hops,
                            Direction direction, const Expr* pre_filter,
                            std::optional<std::uint64_t> limit);

// The graph of the union of `sets`: the graph's nodes visited by any of them and the
// edges walked by any, in row order, without schema.
GraphFrame build_expand_result(const GraphFrame& graph, std::span<const ExpandSets> sets);

// expand_graph_raw from the frontier's `_id` column, then build_expand_result.
GraphFrame expand_graph(const GraphFrame& graph, const NodeFrame& frontier,
                        const EdgeTypeSpec& edge_type, std::uint32_t hops, Direction direction,
                        const Expr* pre_filter, std::optional<std::uint64_t> limit);

// The node table of expand_graph's result without a pre-filter and without a limit,
// found without recording edges: the same rows in the same order. Nothing when that
// search could fail on the way or its result graph could not be built (a stored
// direction code outside 0..3 where it reads codes, a visited endpoint that is not a
// node): the full search then gives the error. Throws what expand_graph throws before
// it walks an edge.
std::optional<NodeFrame> expand_node_set(const GraphFrame& graph, const NodeFrame& frontier,
                                         const EdgeTypeSpec& edge_type, std::uint32_t hops,
                                         Direction direction);

// One hop per step from the frontier; stops early when a step reaches no node or
// (with a limit) once the visited count reaches the limit after a step.
GraphFrame traverse_graph(const GraphFrame& graph, const NodeFrame& frontier,
                          const std::vector<PatternStep>& steps,
                          std::optional<std::uint64_t> limit);

// The Expand step of the partition-parallel hint over its start nodes: with at least twice as many start ids as pool threads, the start ids are cut into
// at most one chunk per thread, searched in parallel and united in chunk order.
GraphFrame partition_parallel_expand(const GraphFrame& graph, const NodeFrame& frontier,
                                     const LogicalPlan::Expand& expand);

}  // namespace vormid
