// Pattern expansion: moves the conjuncts of a pattern match's `where` that speak only
// about the pattern's root alias into a node filter below the match, with the root's
// alias-qualified columns rewritten into plain columns, so matching starts from fewer
// candidate nodes. Everything else in `where` stays.
#pragma once

#include <optional>
#include <string_view>

#include "core/query/optimizer/optimizer.hpp"

namespace vormid {

class PatternExpansion final : public OptimizerPass {
 public:
  std::string_view name() const override { return "PatternExpansion"; }
  LogicalPlan optimize(LogicalPlan plan) const override;

  // PatternMatch(pattern, where, input), `input` already rewritten: the root-only
  // conjuncts become a node filter over `input` (joining a node filter that `input`
  // already is), the rest the new `where`, rejoined left-nested.
  static LogicalPlan rewrite_pattern_match(LogicalPlan input, Pattern pattern,
                                           std::optional<Expr> where);

  // Walks `expr`: a PatternCol sets `uses_pattern` and, when its alias is not `root`,
  // clears `root_only`; a Col clears `root_only`.
  static void collect_alias_usage(const Expr& expr, std::string_view root, bool& uses_pattern,
                                  bool& root_only);

  // `expr` with every PatternCol of `root` turned into a Col of its field; nothing when
  // it holds a PatternCol of another alias or a plain Col.
  static std::optional<Expr> rewrite_pattern_expr_for_alias(const Expr& expr,
                                                            std::string_view root);
};

}  // namespace vormid
