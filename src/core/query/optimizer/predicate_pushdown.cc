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
                        HashSet<std::string> (*kept_columns)(const std::vector<std::string>&)) {
  std::vector<LogicalPlan> passed;  // projections the filter moved below, top first
  LogicalPlan at = std::move(input);
  for (;;) {
    if (auto* lower = at.as<Filter>()) {
      // Two stacked filters of one domain keep exactly the rows that satisfy both
      // predicates. The merged filter is not pushed further in this call.
      lower->predicate = and_expr(std::move(lower->predicate), std::move(predicate));
      break;
    }
    const auto* proj = at.as<Project>();
    if (proj != nullptr && PredicatePushdown::predicate_uses_only_columns(
                               predicate, kept_columns(proj->columns))) {
      // A projection keeps every row and every column the predicate reads, so the
      // filter selects the same rows below it as above it.
      LogicalPlan below = detach_input(at);
      passed.push_back(std::move(at));
      at = std::move(below);
      continue;
    }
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
                                                      node_columns_with);
}

LogicalPlan PredicatePushdown::rewrite_filter_edges(LogicalPlan input, Expr predicate) {
  return push_filter<P::FilterEdges, P::ProjectEdges>(std::move(input), std::move(predicate),
                                                      edge_columns_with);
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
