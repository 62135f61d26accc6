// Traversal pruning: the pass that would fold a node filter sitting on a neighbourhood
// expansion into the expansion's pre-filter. Such a fold changes what the query returns
// (see optimize), so it leaves every plan as it is; `is_legal_pre_filter` says which
// predicates an expansion can take as its pre-filter.
#pragma once

#include <string_view>

#include "core/query/optimizer/optimizer.hpp"

namespace vormid {

class TraversalPruning final : public OptimizerPass {
 public:
  std::string_view name() const override { return "TraversalPruning"; }
  LogicalPlan optimize(LogicalPlan plan) const override;

  // Whether `predicate` can test candidate nodes: it names no edge column (`_src`,
  // `_dst`, `_type`, `_direction`) and no pattern alias.
  static bool is_legal_pre_filter(const Expr& predicate);
};

}  // namespace vormid
