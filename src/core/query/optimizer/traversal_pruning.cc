#include "core/query/optimizer/traversal_pruning.hpp"

#include "core/direction.hpp"
#include "core/query/expr_walk.hpp"

namespace vormid {

// A node filter over an expansion is not folded into its pre-filter: the two are not
// the same query. The filter tests every node of the expanded graph (start nodes
// included) and yields a node table, while the pre-filter only tests the nodes the walk
// reaches, never walks on through a rejected node, and the expansion still yields a
// graph. So the pass keeps such plans as they are.
LogicalPlan TraversalPruning::optimize(LogicalPlan plan) const { return plan; }

bool TraversalPruning::is_legal_pre_filter(const Expr& predicate) {
  return walk_expr(predicate, [](const Expr& e) {
    if (const auto* c = std::get_if<Expr::Col>(&e.node)) {
      return !is_edge_reserved(c->name);
    }
    // A pattern column needs a pattern binding, which an expansion does not have.
    return !std::holds_alternative<Expr::PatternCol>(e.node);
  });
}

}  // namespace vormid
