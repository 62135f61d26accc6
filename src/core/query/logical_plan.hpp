// The logical plan: the tree of operations a lazy frame accumulates, and its text.
//
// One `Scan` of the frame's source at the leaf and, above it, one node per builder
// call, each holding the plan built so far as its `input`. Every node but `Scan` has
// exactly one input, so a plan is a chain; the optimizer rewrites it into a new plan
// and the executor evaluates it bottom-up.
//
// A plan is an immutable value. Copying it (`clone`) is cheap: inputs are `Box`es and
// the source is a shared handle; nothing a caller can change is ever shared. A plan may
// be as deep as memory allows: copying, destroying, formatting and optimizing walk the
// chain in loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/direction.hpp"
#include "core/query/box.hpp"
#include "core/query/connector.hpp"
#include "core/query/expr.hpp"
#include "core/query/pattern.hpp"

namespace vormid {

enum class ParallelStrategy : std::uint8_t {
  ExpandFrontier,  // for an Expand input
  PatternRoots,    // for a PatternMatch input
};

std::string_view parallel_strategy_name(ParallelStrategy s);

// The payload of a `Hint` node: what the executor may exploit about its input. A hint
// never changes what the plan computes, only how.
struct ExecutionHint {
  // The input is a Sort whose first n rows are all that is needed.
  struct TopK {
    std::uint64_t n;
  };
  // At most n result rows are needed from the input.
  struct LimitAware {
    std::uint64_t n;
  };
  // The input may be split over the worker pool.
  struct PartitionParallel {
    ParallelStrategy strategy;
  };
  using Node = std::variant<TopK, LimitAware, PartitionParallel>;

  Node node;

  template <AlternativeOf<Node> Alt>
  ExecutionHint(Alt&& alt) : node(std::forward<Alt>(alt)) {}  // NOLINT

  // `TopK { n: 3 }`, `LimitAware { n: 3 }`, `PartitionParallel { strategy: ExpandFrontier }`.
  std::string debug() const;
};

struct LogicalPlan {
  struct Scan {
    std::shared_ptr<const Connector> source;
    std::optional<std::vector<std::string>> node_columns;  // absent: all columns
    std::optional<std::vector<std::string>> edge_columns;  // absent: all columns
  };
  struct Cache {
    Box<LogicalPlan> input;
    std::string key;
  };
  struct Hint {
    Box<LogicalPlan> input;
    ExecutionHint hint;
  };
  struct FilterNodes {
    Box<LogicalPlan> input;
    Expr predicate;
  };
  struct FilterEdges {
    Box<LogicalPlan> input;
    Expr predicate;
  };
  struct ProjectNodes {
    Box<LogicalPlan> input;
    std::vector<std::string> columns;
  };
  struct ProjectEdges {
    Box<LogicalPlan> input;
    std::vector<std::string> columns;
  };
  struct Expand {
    Box<LogicalPlan> input;
    EdgeTypeSpec edge_type;
    std::uint32_t hops;
    Direction direction;
    std::optional<Expr> pre_filter;
  };
  struct Traverse {
    Box<LogicalPlan> input;
    std::vector<PatternStep> steps;
  };
  struct PatternMatch {
    Box<LogicalPlan> input;
    Pattern pattern;
    std::optional<Expr> where;
  };
  struct AggregateNeighbors {
    Box<LogicalPlan> input;
    std::string edge_type;  // one plain type name
    AggExpr agg;
  };
  struct Sort {
    Box<LogicalPlan> input;
    std::string by;
    bool descending;
  };
  struct Limit {
    Box<LogicalPlan> input;
    std::uint64_t n;
  };
  using Node = std::variant<Scan, Cache, Hint, FilterNodes, FilterEdges, ProjectNodes,
                            ProjectEdges, Expand, Traverse, PatternMatch, AggregateNeighbors,
                            Sort, Limit>;

  Node node;

  template <AlternativeOf<Node> Alt>
  LogicalPlan(Alt&& alt) : node(std::forward<Alt>(alt)) {}  // NOLINT

  // A copy of the whole tree; the Scan's source is shared (its count rises by one).
  LogicalPlan clone() const { return *this; }

  template <class N>
  bool is() const {
    return std::holds_alternative<N>(node);
  }
  template <class N>
  const N* as() const {
    return std::get_if<N>(&node);
  }
  template <class N>
  N* as() {
    return std::get_if<N>(&node);
  }

  // The child plan; nullptr for Scan.
  const LogicalPlan* input() const;
  // The variant's name: "Scan", "FilterNodes", ...
  std::string_view kind_name() const;
};

// The plan as indented text, one line per node, root first; the node at depth d is
// preceded by 2d spaces; lines are joined by '\n' with none after the last (the Scan).
//   Limit(5)
//     FilterNodes(BinaryOp { left: Col { name: "age" }, op: Gt, right: ... })
//       Scan(GraphFrame, node_columns=all, edge_columns=all)
std::string format_plan(const LogicalPlan& plan, std::size_t depth = 0);

// The text of one node without its input (the line format_plan writes for it, without
// the indent).
std::string format_plan_node(const LogicalPlan& node);

// `["a", "b"]`: the debug form of a column list.
std::string debug_columns(const std::vector<std::string>& columns);

}  // namespace vormid
