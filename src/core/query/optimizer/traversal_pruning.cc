#include "core/query/optimizer/traversal_pruning.hpp"

#include "core/direction.hpp"
#include "core/query/expr_walk.hpp"
#include "core/query/optimizer/plan_rewrite.hpp"

namespace vormid {

namespace {

using P = LogicalPlan;

LogicalPlan rewrite_filter_nodes(LogicalPlan node) {
  auto& filter = std::get<P::FilterNodes>(node.node);
  if (!filter.input->is<P::Expand>() || !TraversalPruning::is_legal_pre_filter(filter.predicate)) {
    return node;
  }
  // The expansion evaluates its pre-filter on the candidate nodes it reaches, with the
  // same evaluator as a node filter; a predicate over node columns only can be asked
  // there. An existing pre-filter stays the left operand.
  Expr predicate = std::move(filter.predicate);
  LogicalPlan expand_node = detach_input(node);
  auto& expand = std::get<P::Expand>(expand_node.node);
  expand.pre_filter = expand.pre_filter
                          ? and_expr(std::move(*expand.pre_filter), std::move(predicate))
                          : std::move(predicate);
  return expand_node;
}

LogicalPlan rewrite_node(LogicalPlan node) {
  if (node.is<P::FilterNodes>()) return rewrite_filter_nodes(std::move(node));
  return node;
}

}  // namespace

LogicalPlan TraversalPruning::optimize(LogicalPlan plan) const {
  return rewrite_bottom_up(std::move(plan), never_stop, rewrite_node);
}

bool TraversalPruning::is_legal_pre_filter(const Expr& predicate) {
  return walk_expr(predicate, [](const Expr& e) {
    if (const auto* c = std::get_if<Expr::Col>(&e.node)) {
      return c->name != kSrcCol && c->name != kDstCol && c->name != kTypeCol &&
             c->name != kDirectionCol;
    }
    // A pattern column needs a pattern binding, which an expansion does not have.
    return !std::holds_alternative<Expr::PatternCol>(e.node);
  });
}

}  // namespace vormid
