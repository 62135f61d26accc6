/*
 * Gives plans and execution hints their text forms and implements `input()` and `kind_name()`.
 * `format_plan` follows the chain through `input()` in a loop and writes one line per node with
 * `format_plan_node`, which embeds the debug texts of expressions, edge selectors, aggregations
 * and patterns. Any alternative added to `LogicalPlan::Node` needs a name in `kind_name` and a
 * branch in `format_plan_node`.
 */
#include "core/query/logical_plan.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/debug.hpp"

namespace vormid {

std::string_view parallel_strategy_name(ParallelStrategy s) {
  switch (s) {
    case ParallelStrategy::ExpandFrontier: return "ExpandFrontier";
    case ParallelStrategy::PatternRoots: return "PatternRoots";
  }
  internal_error("ParallelStrategy out of range");
}

std::string ExecutionHint::debug() const {
  return std::visit(
      [](const auto& h) -> std::string {
        using H = std::decay_t<decltype(h)>;
        // The final `else` is PartitionParallel, the only remaining alternative; `n` is written in
        // decimal, e.g. `TopK { n: 3 }`.
        if constexpr (std::is_same_v<H, TopK>) {
          return text::debug_struct("TopK", {{"n", std::to_string(h.n)}});
        } else if constexpr (std::is_same_v<H, LimitAware>) {
          return text::debug_struct("LimitAware", {{"n", std::to_string(h.n)}});
        } else {
          std::string strategy(parallel_strategy_name(h.strategy));
          return text::debug_struct("PartitionParallel", {{"strategy", std::move(strategy)}});
        }
      },
      node);
}

const LogicalPlan* LogicalPlan::input() const {
  return std::visit(
      [](const auto& n) -> const LogicalPlan* {
        // Each alternative except Scan has an `input` member, so only Scan yields nullptr.
        if constexpr (requires { n.input; }) {
          return &*n.input;
        } else {
          return nullptr;
        }
      },
      node);
}

std::string_view LogicalPlan::kind_name() const {
  // Indexed by `node.index()`, so the names must follow the declaration order of `Node`; the
  // static_assert catches a wrong count but not a reordering.
  static constexpr std::string_view kNames[] = {
      "Scan",     "Cache",        "Hint",   "FilterNodes", "FilterEdges",
      "ProjectNodes", "ProjectEdges", "Expand", "Traverse",  "PatternMatch",
      "AggregateNeighbors", "Sort", "Limit"};
  static_assert(std::size(kNames) == std::variant_size_v<Node>);
  return kNames[node.index()];
}

std::string debug_columns(const std::vector<std::string>& columns) {
  std::vector<std::string> quoted;
  quoted.reserve(columns.size());
  for (const auto& c : columns) quoted.push_back(text::quote(c));
  return text::debug_list(quoted);
}

namespace {

// An absent list prints `all`, so a Scan without projection reads differently from one with an
// empty list, which prints `[]`.
std::string scan_columns(const std::optional<std::vector<std::string>>& columns) {
  return columns ? debug_columns(*columns) : std::string("all");
}

}  // namespace

std::string format_plan_node(const LogicalPlan& plan) {
  using P = LogicalPlan;
  return std::visit(
      [](const auto& n) -> std::string {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, P::Scan>) {
          return fmt::format("Scan(GraphFrame, node_columns={}, edge_columns={})",
                             scan_columns(n.node_columns), scan_columns(n.edge_columns));
        } else if constexpr (std::is_same_v<N, P::Cache>) {
          // The cache key, the sort column and the aggregation's edge type are written raw,
          // unquoted, unlike column lists.
          return fmt::format("Cache(key={})", n.key);
        } else if constexpr (std::is_same_v<N, P::Hint>) {
          return fmt::format("Hint({})", n.hint.debug());
        } else if constexpr (std::is_same_v<N, P::FilterNodes>) {
          return fmt::format("FilterNodes({})", n.predicate.debug());
        } else if constexpr (std::is_same_v<N, P::FilterEdges>) {
          return fmt::format("FilterEdges({})", n.predicate.debug());
        } else if constexpr (std::is_same_v<N, P::ProjectNodes>) {
          return fmt::format("ProjectNodes({})", debug_columns(n.columns));
        } else if constexpr (std::is_same_v<N, P::ProjectEdges>) {
          return fmt::format("ProjectEdges({})", debug_columns(n.columns));
        } else if constexpr (std::is_same_v<N, P::Expand>) {
          return fmt::format("Expand(edge_type={}, hops={}, direction={}, pre_filter={})",
                             n.edge_type.debug(), n.hops, direction_name(n.direction),
                             debug_option_expr(n.pre_filter));
        } else if constexpr (std::is_same_v<N, P::Traverse>) {
          return fmt::format("Traverse({})", debug_steps(n.steps));
        } else if constexpr (std::is_same_v<N, P::PatternMatch>) {
          return fmt::format("PatternMatch(pattern={}, where={})", n.pattern.debug(),
                             debug_option_expr(n.where));
        } else if constexpr (std::is_same_v<N, P::AggregateNeighbors>) {
          return fmt::format("AggregateNeighbors(edge_type={}, agg={})", n.edge_type,
                             n.agg.debug());
        } else if constexpr (std::is_same_v<N, P::Sort>) {
          return fmt::format("Sort(by={}, descending={})", n.by, text::debug_bool(n.descending));
        } else {
          // Makes a new alternative without its own branch a compile error instead of being
          // formatted as a Limit.
          static_assert(std::is_same_v<N, P::Limit>);
          return fmt::format("Limit({})", n.n);
        }
      },
      plan.node);
}

// `depth` is the indent level of the root; it rises by one per node, so Limit, FilterNodes and
// Scan from depth 0 get 0, 2 and 4 spaces.
std::string format_plan(const LogicalPlan& plan, std::size_t depth) {
  std::string out;
  for (const LogicalPlan* p = &plan; p != nullptr; p = p->input(), ++depth) {
    // The newline goes before every line but the first, leaving none after the last.
    if (p != &plan) out += '\n';
    out.append(2 * depth, ' ');
    out += format_plan_node(*p);
  }
  return out;
}

}  // namespace vormid
