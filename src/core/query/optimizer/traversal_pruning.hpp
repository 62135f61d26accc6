// Traversal pruning: folds a node filter that sits directly on a neighbourhood
// expansion into the expansion's pre-filter, so candidates are tested while the
// expansion walks instead of by a filter over its result.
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
