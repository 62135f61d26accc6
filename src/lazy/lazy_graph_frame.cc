#include "lazy/lazy_graph_frame.hpp"

#include <string_view>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/query/connector.hpp"
#include "lazy/executor/execute.hpp"

namespace vormid {

using P = LogicalPlan;

LazyGraphFrame::LazyGraphFrame(LogicalPlan plan_, std::shared_ptr<const GraphFrame> graph_)
    : plan(std::move(plan_)), graph(std::move(graph_)) {}

LazyGraphFrame LazyGraphFrame::from_graph(const GraphFrame& g) {
  return LazyGraphFrame(P::Scan{std::make_shared<InMemoryConnector>(), std::nullopt, std::nullopt},
                        std::make_shared<const GraphFrame>(g));
}

LazyGraphFrame LazyGraphFrame::filter_nodes(Expr predicate) && {
  return {P::FilterNodes{std::move(plan), std::move(predicate)}, std::move(graph)};
}

LazyGraphFrame LazyGraphFrame::filter_edges(Expr predicate) && {
  return {P::FilterEdges{std::move(plan), std::move(predicate)}, std::move(graph)};
}

LazyGraphFrame LazyGraphFrame::select_nodes(std::vector<std::string> columns) && {
  return {P::ProjectNodes{std::move(plan), std::move(columns)}, std::move(graph)};
}

LazyGraphFrame LazyGraphFrame::select_edges(std::vector<std::string> columns) && {
  return {P::ProjectEdges{std::move(plan), std::move(columns)}, std::move(graph)};
}

LazyGraphFrame LazyGraphFrame::expand(EdgeTypeSpec edge_type, std::uint32_t hops,
                                      Direction direction) && {
  return {P::Expand{std::move(plan), std::move(edge_type), hops, direction, std::nullopt},
          std::move(graph)};
}

LazyGraphFrame LazyGraphFrame::aggregate_neighbors(std::string edge_type, AggExpr agg) && {
  return {P::AggregateNeighbors{std::move(plan), std::move(edge_type), std::move(agg)},
          std::move(graph)};
}

LazyGraphFrame LazyGraphFrame::match_pattern(Pattern pattern, std::optional<Expr> where) && {
  return {P::PatternMatch{std::move(plan), std::move(pattern), std::move(where)},
          std::move(graph)};
}

LazyGraphFrame LazyGraphFrame::sort(std::string by, bool descending) && {
  return {P::Sort{std::move(plan), std::move(by), descending}, std::move(graph)};
}

LazyGraphFrame LazyGraphFrame::limit(std::uint64_t n) && {
  return {P::Limit{std::move(plan), n}, std::move(graph)};
}

LogicalPlan LazyGraphFrame::optimized_plan() const {
  return Optimizer::default_optimizer().run(plan.clone());
}

std::string LazyGraphFrame::explain() const { return format_plan(optimized_plan(), 0); }

namespace {

// Steps 1 to 4 of every collect: refuse a frame without a graph, optimize, execute.
// The frame's plan and graph handle are moved in, so they are released when the
// collect returns, on every path; `as_nodes` when only the result's node table is read.
//
// A plan that fails after the passes is run again as written, and that run decides.
// The passes keep every row, but not every failure: a filter moved below a
// projection, or two steps merged, can make another step the first to fail, and a
// pattern condition moved into a node filter is also judged on nodes that match
// nothing, so the optimized plan can fail where the plan as written gives rows. Plans
// that succeed (nearly all) run once; a failing one pays a second run to report
// exactly what the user's plan does.
ExecutionValue optimize_and_execute(LazyGraphFrame frame, const OptimizerOptions& options,
                                    std::string_view operation, bool as_nodes) {
  if (!frame.graph) {
    throw GFError::unsupported_operation(fmt::format(
        "{} requires physical planning/execution, which is not implemented yet", operation));
  }
  std::shared_ptr<const GraphFrame> graph = std::move(frame.graph);
  auto run = [&](const LogicalPlan& plan) {
    return as_nodes ? execute_for_nodes(plan, *graph) : execute(plan, *graph);
  };
  LogicalPlan optimized = Optimizer(options).run(frame.plan.clone());
  try {
    return run(optimized);
  } catch (const GFError&) {
    // Falls through to the plan as written.
  }
  return run(frame.plan);
}

}  // namespace

ExecutionValue LazyGraphFrame::execute_with_options(const OptimizerOptions& options,
                                                   std::string_view operation) && {
  return optimize_and_execute(std::move(*this), options, operation, false);
}

GraphFrame graph_result(ExecutionValue v) {
  if (auto* g = std::get_if<ExecutionValue::Graph>(&v.node)) return std::move(g->value);
  throw GFError::domain_mismatch(
      "collect() requires a graph-domain plan; use collect_nodes() or collect_edges() for "
      "tabular domains");
}

NodeFrame nodes_result(ExecutionValue v) {
  if (auto* n = std::get_if<ExecutionValue::Nodes>(&v.node)) return std::move(n->value);
  if (auto* g = std::get_if<ExecutionValue::Graph>(&v.node)) return g->value.nodes();
  throw GFError::domain_mismatch(
      "collect_nodes() cannot materialize an edge-domain or pattern-row plan");
}

EdgeFrame edges_result(ExecutionValue v) {
  if (auto* e = std::get_if<ExecutionValue::Edges>(&v.node)) return std::move(e->value);
  if (auto* g = std::get_if<ExecutionValue::Graph>(&v.node)) return g->value.edges();
  throw GFError::domain_mismatch(
      "collect_edges() cannot materialize a node-domain or pattern-row plan");
}

std::shared_ptr<arrow::RecordBatch> pattern_rows_result(ExecutionValue v) {
  if (auto* r = std::get_if<ExecutionValue::PatternRows>(&v.node)) return std::move(r->value);
  throw GFError::domain_mismatch("collect_pattern_rows() requires a pattern-row domain plan");
}

GraphFrame LazyGraphFrame::collect() && {
  return std::move(*this).collect_with_options(OptimizerOptions::defaults());
}

GraphFrame LazyGraphFrame::collect_with_options(OptimizerOptions options) && {
  return graph_result(optimize_and_execute(std::move(*this), options, "collect", false));
}

NodeFrame LazyGraphFrame::collect_nodes() && {
  return std::move(*this).collect_nodes_with_options(OptimizerOptions::defaults());
}

NodeFrame LazyGraphFrame::collect_nodes_with_options(OptimizerOptions options) && {
  return nodes_result(optimize_and_execute(std::move(*this), options, "collect_nodes", true));
}

EdgeFrame LazyGraphFrame::collect_edges() && {
  return std::move(*this).collect_edges_with_options(OptimizerOptions::defaults());
}

EdgeFrame LazyGraphFrame::collect_edges_with_options(OptimizerOptions options) && {
  return edges_result(optimize_and_execute(std::move(*this), options, "collect_edges", false));
}

std::shared_ptr<arrow::RecordBatch> LazyGraphFrame::collect_pattern_rows() && {
  return std::move(*this).collect_pattern_rows_with_options(OptimizerOptions::defaults());
}

std::shared_ptr<arrow::RecordBatch> LazyGraphFrame::collect_pattern_rows_with_options(
    OptimizerOptions options) && {
  return pattern_rows_result(
      optimize_and_execute(std::move(*this), options, "collect_pattern_rows", false));
}

}  // namespace vormid
