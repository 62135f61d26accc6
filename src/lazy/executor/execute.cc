/*
 * Executes a logical plan against a graph by flattening the chain from the top node down to its
 * Scan into a list of steps, then running them bottom-up. The first step's input is the whole
 * graph. Cache nodes are passed over. A Hint merges with the node directly below it when that node
 * is of the kind it applies to, and is otherwise dropped. Each step consumes and returns an
 * ExecutionValue (graph, nodes, edges or pattern rows); require_nodes and require_edges turn a
 * graph into its table and reject other domains. nodes_suffice, set from the step above, lets
 * Expand return only its visited nodes instead of a graph.
 */
#include "lazy/executor/execute.hpp"

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "lazy/executor/aggregation.hpp"
#include "lazy/executor/pattern.hpp"
#include "lazy/executor/filter.hpp"
#include "lazy/executor/limit.hpp"
#include "lazy/executor/sort.hpp"
#include "lazy/executor/traversal.hpp"

namespace vormid {

GFError unsupported_plan(std::string_view message) {
  return GFError::unsupported_operation(std::string(message));
}

// A graph is accepted as its node table; edges and pattern rows are refused with `operation` named
// in the message.
NodeFrame require_nodes(const ExecutionValue& value, std::string_view operation) {
  if (const auto* n = std::get_if<ExecutionValue::Nodes>(&value.node)) return n->value;
  if (const auto* g = std::get_if<ExecutionValue::Graph>(&value.node)) return g->value.nodes();
  throw unsupported_plan(fmt::format("{} cannot consume an edge or pattern-row domain", operation));
}

// A graph is accepted as its edge table; nodes and pattern rows are refused.
EdgeFrame require_edges(const ExecutionValue& value, std::string_view operation) {
  if (const auto* e = std::get_if<ExecutionValue::Edges>(&value.node)) return e->value;
  if (const auto* g = std::get_if<ExecutionValue::Graph>(&value.node)) return g->value.edges();
  throw unsupported_plan(fmt::format("{} cannot consume a node or pattern-row domain", operation));
}

namespace {

// How a node runs: on its own, or as the node a hint stands directly above.
enum class Mode : std::uint8_t { Plain, TopK, LimitAware, PartitionParallel };

struct Step {
  // Points into the plan, which must outlive execution.
  const LogicalPlan* node;
  Mode mode = Mode::Plain;
  // The row count of a TopK or LimitAware hint; 0 for plain and PartitionParallel steps.
  std::uint64_t n = 0;
  // What runs after this step reads only the node table of a graph value, exactly as
  // it reads a node table (or the caller takes the result as nodes).
  bool nodes_suffice = false;
};

// Whether `consumer` treats a graph value as its node table: FilterNodes, ProjectNodes,
// and the nodes that only take their start nodes from their input. Sort and Limit treat
// a graph differently; edge steps need the edges.
bool reads_nodes_only(const LogicalPlan& consumer) {
  // Every other consumer, including Sort, Limit and the edge steps, leaves nodes_suffice false for
  // the step below it.
  return consumer.is<LogicalPlan::FilterNodes>() || consumer.is<LogicalPlan::ProjectNodes>() ||
         consumer.is<LogicalPlan::Expand>() || consumer.is<LogicalPlan::Traverse>() ||
         consumer.is<LogicalPlan::PatternMatch>() ||
         consumer.is<LogicalPlan::AggregateNeighbors>();
}

// Takes its input by value so each domain's frame can be limited without extra copies at the call
// site.
ExecutionValue run_limit(const LogicalPlan::Limit& node, ExecutionValue in) {
  return std::visit(
      [&](auto& v) -> ExecutionValue {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ExecutionValue::Graph>) {
          return ExecutionValue::Graph{limit_graph(v.value, node.n)};
        } else if constexpr (std::is_same_v<V, ExecutionValue::Nodes>) {
          return ExecutionValue::Nodes{limit_nodes(v.value, node.n)};
        } else if constexpr (std::is_same_v<V, ExecutionValue::Edges>) {
          return ExecutionValue::Edges{limit_edges(v.value, node.n)};
        } else {
          // Pattern rows are the only domain Limit refuses.
          throw unsupported_plan("Limit does not yet support pattern-row domains");
        }
      },
      in.node);
}

// Graph and pattern-row inputs are refused. TopK works on the raw batch with s.n instead of
// sorting the whole frame.
ExecutionValue run_sort(const LogicalPlan::Sort& node, const ExecutionValue& in, const Step& s) {
  if (const auto* n = std::get_if<ExecutionValue::Nodes>(&in.node)) {
    if (s.mode == Mode::TopK) {
      return ExecutionValue::Nodes{NodeFrame::from_valid_batch(
          top_k_batch(n->value.batch(), node.by, node.descending, s.n))};
    }
    return ExecutionValue::Nodes{sort_nodes(n->value, node.by, node.descending)};
  }
  if (const auto* e = std::get_if<ExecutionValue::Edges>(&in.node)) {
    if (s.mode == Mode::TopK) {
      return ExecutionValue::Edges{EdgeFrame::from_valid_batch(
          top_k_batch(e->value.batch(), node.by, node.descending, s.n))};
    }
    return ExecutionValue::Edges{sort_edges(e->value, node.by, node.descending)};
  }
  throw unsupported_plan(
      s.mode == Mode::TopK
          ? "TopK Sort requires a node or edge domain, not a graph or pattern-row domain"
          : "Sort requires a node or edge domain, not a graph or pattern-row domain");
}

ExecutionValue run_expand(const LogicalPlan::Expand& node, const ExecutionValue& in,
                          const Step& s, const GraphFrame& graph) {
  // A pre-filter needs the search's edges, so it disables the node-only path below.
  const Expr* pre_filter = node.pre_filter ? &*node.pre_filter : nullptr;
  // Only the visited nodes are wanted: the search need not record its edges. (A split
  // search over the start nodes finds the same nodes as one search.)
  if (s.nodes_suffice && pre_filter == nullptr && s.mode != Mode::LimitAware) {
    NodeFrame frontier = require_nodes(
        in, s.mode == Mode::PartitionParallel ? "PartitionParallel Expand" : "Expand");
    // expand_node_set may return no result, in which case execution falls through to the full
    // graph expansion.
    if (auto nodes = expand_node_set(graph, frontier, node.edge_type, node.hops, node.direction)) {
      return ExecutionValue::Nodes{std::move(*nodes)};
    }
  }
  // TopK never reaches here, since hinted_step gives TopK only to Sort; the default case is the
  // plain run.
  switch (s.mode) {
    case Mode::LimitAware: {
      NodeFrame frontier = require_nodes(in, "LimitAware Expand");
      // The limit s.n is passed to the search, and the result is a graph.
      return ExecutionValue::Graph{expand_graph(graph, frontier, node.edge_type, node.hops,
                                                node.direction, pre_filter, s.n)};
    }
    case Mode::PartitionParallel: {
      NodeFrame frontier = require_nodes(in, "PartitionParallel Expand");
      // The whole plan node goes to the parallel search, which ignores the pre-filter pointer
      // built above.
      return ExecutionValue::Graph{partition_parallel_expand(graph, frontier, node)};
    }
    default: {
      NodeFrame frontier = require_nodes(in, "Expand");
      return ExecutionValue::Graph{expand_graph(graph, frontier, node.edge_type, node.hops,
                                                node.direction, pre_filter, std::nullopt)};
    }
  }
}

// Runs one plan node on its executed input.
ExecutionValue run_step(const Step& s, ExecutionValue in, const GraphFrame& graph) {
  // `in` is owned here so Limit can take it by move; the other steps read it in place.
  return std::visit(
      [&](const auto& node) -> ExecutionValue {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, LogicalPlan::FilterNodes>) {
          NodeFrame t = require_nodes(in, "FilterNodes");
          return ExecutionValue::Nodes{filter_node_rows(t, node.predicate)};
        } else if constexpr (std::is_same_v<N, LogicalPlan::FilterEdges>) {
          EdgeFrame t = require_edges(in, "FilterEdges");
          return ExecutionValue::Edges{filter_edge_rows(t, node.predicate)};
        } else if constexpr (std::is_same_v<N, LogicalPlan::ProjectNodes>) {
          NodeFrame t = require_nodes(in, "ProjectNodes");
          return ExecutionValue::Nodes{t.select(node.columns)};
        } else if constexpr (std::is_same_v<N, LogicalPlan::ProjectEdges>) {
          EdgeFrame t = require_edges(in, "ProjectEdges");
          return ExecutionValue::Edges{t.select(node.columns)};
        } else if constexpr (std::is_same_v<N, LogicalPlan::Expand>) {
          return run_expand(node, in, s, graph);
        } else if constexpr (std::is_same_v<N, LogicalPlan::Traverse>) {
          if (s.mode == Mode::LimitAware) {
            NodeFrame frontier = require_nodes(in, "LimitAware Traverse");
            return ExecutionValue::Graph{traverse_graph(graph, frontier, node.steps, s.n)};
          }
          NodeFrame frontier = require_nodes(in, "Traverse");
          return ExecutionValue::Graph{traverse_graph(graph, frontier, node.steps, std::nullopt)};
        } else if constexpr (std::is_same_v<N, LogicalPlan::PatternMatch>) {
          // Edges and pattern rows are checked first so their messages name PatternMatch's own
          // restriction.
          if (std::holds_alternative<ExecutionValue::Edges>(in.node)) {
            throw unsupported_plan("PatternMatch cannot consume an edge domain");
          }
          if (std::holds_alternative<ExecutionValue::PatternRows>(in.node)) {
            throw unsupported_plan("PatternMatch cannot consume an existing pattern-row domain");
          }
          NodeFrame frontier = require_nodes(in, "PatternMatch");
          return ExecutionValue::PatternRows{execute_pattern_match(
              graph, frontier, node.pattern, node.where ? &*node.where : nullptr)};
        } else if constexpr (std::is_same_v<N, LogicalPlan::AggregateNeighbors>) {
          NodeFrame t = require_nodes(in, "AggregateNeighbors");
          // The whole graph is used for neighbour lookups, while `t` only supplies the rows to
          // aggregate.
          return ExecutionValue::Nodes{aggregate_neighbors(graph, t, node.edge_type, node.agg)};
        } else if constexpr (std::is_same_v<N, LogicalPlan::Sort>) {
          return run_sort(node, in, s);
        } else if constexpr (std::is_same_v<N, LogicalPlan::Limit>) {
          return run_limit(node, std::move(in));
        } else {
          // Scan, Cache and Hint never become steps.
          internal_error("plan node without a step reached run_step");
        }
      },
      s.node->node);
}

// The node a hint applies to, when the node directly below the hint is of that kind.
std::optional<Step> hinted_step(const ExecutionHint& hint, const LogicalPlan& below) {
  // Returns nothing when the node below is not of the hint's kind. Any hint other than TopK and
  // LimitAware is treated as PartitionParallel and applies only to Expand.
  return std::visit(
      [&](const auto& h) -> std::optional<Step> {
        using H = std::decay_t<decltype(h)>;
        if constexpr (std::is_same_v<H, ExecutionHint::TopK>) {
          if (below.is<LogicalPlan::Sort>()) return Step{&below, Mode::TopK, h.n};
        } else if constexpr (std::is_same_v<H, ExecutionHint::LimitAware>) {
          if (below.is<LogicalPlan::Expand>() || below.is<LogicalPlan::Traverse>()) {
            return Step{&below, Mode::LimitAware, h.n};
          }
        } else {
          if (below.is<LogicalPlan::Expand>()) return Step{&below, Mode::PartitionParallel, 0};
        }
        return std::nullopt;
      },
      hint.node);
}

// Executes the chain below `top`, then the steps collected above it. A hint above a
// node of its kind turns that node into a hinted step; above anything else the hint
// changes nothing and execution goes on with its input.
ExecutionValue run_chain(const LogicalPlan& top, std::vector<Step> steps,
                         const GraphFrame& graph, bool nodes_wanted) {
  // Walks down from `top`. Steps are collected top first, after any steps the caller passed in.
  const LogicalPlan* p = &top;
  for (;;) {
    if (const auto* c = p->as<LogicalPlan::Cache>()) {
      p = &*c->input;
      continue;
    }
    if (const auto* h = p->as<LogicalPlan::Hint>()) {
      const LogicalPlan& below = *h->input;
      // A matching hint consumes both itself and the node below, so the walk continues at that
      // node's input.
      if (auto s = hinted_step(h->hint, below)) {
        steps.push_back(*s);
        p = below.input();
      } else {
        // A hint that does not apply is skipped and the node below becomes an ordinary step.
        p = &below;
      }
      continue;
    }
    // The walk stops at the first Scan; the chain's starting value is always the whole graph.
    if (p->is<LogicalPlan::Scan>()) break;
    steps.push_back(Step{p});
    p = p->input();
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // steps[i - 1] is the consumer directly above step i; the topmost step uses the caller's
    // nodes_wanted.
    steps[i].nodes_suffice = i == 0 ? nodes_wanted : reads_nodes_only(*steps[i - 1].node);
  }
  ExecutionValue value = ExecutionValue::Graph{graph};
  // Reverse order runs the bottom step first, and each result becomes the next step's input.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) value = run_step(*it, std::move(value), graph);
  return value;
}

ExecutionValue run_hinted(const LogicalPlan& input, const GraphFrame& graph,
                          const ExecutionHint& hint) {
  // If the hint does not fit `input`, it is dropped and `input` runs as a plain plan. A fitting
  // step sits above everything else with nodes_wanted false.
  if (auto s = hinted_step(hint, input)) return run_chain(*input.input(), {*s}, graph, false);
  return execute(input, graph);
}

}  // namespace

ExecutionValue execute(const LogicalPlan& plan, const GraphFrame& graph) {
  return run_chain(plan, {}, graph, false);
}

ExecutionValue execute_for_nodes(const LogicalPlan& plan, const GraphFrame& graph) {
  // Same chain, but the topmost step may return only node tables, which lets a final Expand skip
  // recording edges.
  return run_chain(plan, {}, graph, true);
}

ExecutionValue execute_top_k(const LogicalPlan& input, const GraphFrame& graph, std::uint64_t n) {
  return run_hinted(input, graph, ExecutionHint::TopK{n});
}

ExecutionValue execute_limit_aware(const LogicalPlan& input, const GraphFrame& graph,
                                   std::uint64_t n) {
  return run_hinted(input, graph, ExecutionHint::LimitAware{n});
}

ExecutionValue execute_partition_parallel(const LogicalPlan& input, const GraphFrame& graph) {
  return run_hinted(input, graph,
                    ExecutionHint::PartitionParallel{ParallelStrategy::ExpandFrontier});
}

}  // namespace vormid
