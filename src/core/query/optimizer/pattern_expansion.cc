#include "core/query/optimizer/pattern_expansion.hpp"

#include <vector>

#include "core/query/expr_walk.hpp"
#include "core/query/optimizer/plan_rewrite.hpp"

namespace vormid {

namespace {

using P = LogicalPlan;

LogicalPlan rewrite_node(LogicalPlan node) {
  auto* match = node.as<P::PatternMatch>();
  if (match == nullptr) return node;
  Pattern pattern = std::move(match->pattern);
  std::optional<Expr> where = std::move(match->where);
  LogicalPlan input = detach_input(node);
  return PatternExpansion::rewrite_pattern_match(std::move(input), std::move(pattern),
                                                 std::move(where));
}

}  // namespace

LogicalPlan PatternExpansion::optimize(LogicalPlan plan) const {
  return rewrite_bottom_up(std::move(plan), never_stop, rewrite_node);
}

LogicalPlan PatternExpansion::rewrite_pattern_match(LogicalPlan input, Pattern pattern,
                                                    std::optional<Expr> where) {
  if (!where || pattern.steps().empty()) {
    return P::PatternMatch{std::move(input), std::move(pattern), std::move(where)};
  }
  const std::string root = pattern.steps().front().from_alias;
  std::vector<Expr> pushed;
  std::vector<Expr> kept;
  for (Expr& c : split_conjuncts(std::move(*where))) {
    bool uses_pattern = false;
    bool root_only = true;
    collect_alias_usage(c, root, uses_pattern, root_only);
    if (uses_pattern && root_only) {
      if (std::optional<Expr> plain = rewrite_pattern_expr_for_alias(c, root)) {
        pushed.push_back(std::move(*plain));
        continue;
      }
    }
    kept.push_back(std::move(c));
  }
  // The matcher binds the root alias to the nodes of its input, one match per root
  // candidate; a conjunct about the root alone holds for every row of a match or for
  // none, so the candidates it rejects could only yield rows that `where` drops.
  // The moved conjuncts get a node filter of their own, above any the input already
  // is: `And` evaluates both sides, so merged into that filter they would also be
  // evaluated on the nodes it removes, and could fail where the plan as written does not.
  if (std::optional<Expr> moved = join_conjuncts(std::move(pushed))) {
    input = P::FilterNodes{std::move(input), std::move(*moved)};
  }
  return P::PatternMatch{std::move(input), std::move(pattern), join_conjuncts(std::move(kept))};
}

void PatternExpansion::collect_alias_usage(const Expr& expr, std::string_view root,
                                           bool& uses_pattern, bool& root_only) {
  walk_expr(expr, [&](const Expr& e) {
    if (const auto* pc = std::get_if<Expr::PatternCol>(&e.node)) {
      uses_pattern = true;
      if (pc->alias != root) root_only = false;
    } else if (std::holds_alternative<Expr::Col>(e.node)) {
      root_only = false;
    }
    return true;
  });
}

std::optional<Expr> PatternExpansion::rewrite_pattern_expr_for_alias(const Expr& expr,
                                                                     std::string_view root) {
  return map_expr_leaves(expr, [root](const Expr& leaf) -> std::optional<Expr> {
    if (const auto* pc = std::get_if<Expr::PatternCol>(&leaf.node)) {
      if (pc->alias != root) return std::nullopt;
      return col(pc->field);
    }
    if (std::holds_alternative<Expr::Col>(leaf.node)) return std::nullopt;
    return leaf;  // a literal
  });
}

}  // namespace vormid
