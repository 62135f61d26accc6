#include "core/query/optimizer/predicate_pushdown.hpp"

#include <vector>

#include "core/query/expr_walk.hpp"
#include "core/query/optimizer/plan_rewrite.hpp"

namespace vormid {

namespace {

using P = LogicalPlan;

// Shared by both domains: Filter/Project are FilterNodes/ProjectNodes or
// FilterEdges/ProjectEdges.
template <class Filter, class Project>
LogicalPlan push_filter(LogicalPlan input, Expr predicate,
                        HashSet<std::string> (*kept_columns)(const std::vector<std::string>&),
                        PlanDomain table) {
  std::vector<LogicalPlan> passed;  // projections the filter moved below, top first
  LogicalPlan at = std::move(input);
  for (;;) {
    const auto* proj = at.as<Project>();
    // A projection over an input of the other table kind (or pattern rows) refuses it,
    // and so would the filter: moved first, the filter would be the one to report it,
    // under its own name.
    if (proj != nullptr && PredicatePushdown::predicate_uses_only_columns(
                               predicate, kept_columns(proj->columns))) {
      const PlanDomain below_domain = plan_domain(*at.input());
      if (below_domain != PlanDomain::Graph && below_domain != table) {
        at = Filter{std::move(at), std::move(predicate)};
        break;
      }
      // A projection keeps every row and every column the predicate reads, so the
      // filter selects the same rows below it as above it.
      LogicalPlan below = detach_input(at);
      passed.push_back(std::move(at));
      at = std::move(below);
      continue;
    }
    // A filter below stays a separate filter: And evaluates both of its sides on every
    // row, so one merged filter would also evaluate the upper predicate on the rows the
    // lower one rejects, and fail where the stacked filters succeed.
    at = Filter{std::move(at), std::move(predicate)};
    break;
  }
  for (auto it = passed.rbegin(); it != passed.rend(); ++it) {
    attach_input(*it, std::move(at));
    at = std::move(*it);
  }
  return at;
}

LogicalPlan rewrite_node(LogicalPlan node) {
  if (auto* f = node.as<P::FilterNodes>()) {
    Expr predicate = std::move(f->predicate);
    LogicalPlan input = detach_input(node);
    return PredicatePushdown::rewrite_filter_nodes(std::move(input), std::move(predicate));
  }
  if (auto* f = node.as<P::FilterEdges>()) {
    Expr predicate = std::move(f->predicate);
    LogicalPlan input = detach_input(node);
    return PredicatePushdown::rewrite_filter_edges(std::move(input), std::move(predicate));
  }
  return node;  // every other kind is only rebuilt around its rewritten input
}

}  // namespace

LogicalPlan PredicatePushdown::optimize(LogicalPlan plan) const {
  return rewrite_bottom_up(std::move(plan), never_stop, rewrite_node);
}

LogicalPlan PredicatePushdown::rewrite_filter_nodes(LogicalPlan input, Expr predicate) {
  return push_filter<P::FilterNodes, P::ProjectNodes>(std::move(input), std::move(predicate),
                                                      node_columns_with, PlanDomain::Nodes);
}

LogicalPlan PredicatePushdown::rewrite_filter_edges(LogicalPlan input, Expr predicate) {
  return push_filter<P::FilterEdges, P::ProjectEdges>(std::move(input), std::move(predicate),
                                                      edge_columns_with, PlanDomain::Edges);
}

bool PredicatePushdown::predicate_uses_only_columns(const Expr& predicate,
                                                    const HashSet<std::string>& allowed) {
  HashSet<std::string> refs;
  collect_expr_column_refs(predicate, refs);
  for (const auto& name : refs) {
    if (!allowed.contains(name)) return false;
  }
  return true;
}

}  // namespace vormid
