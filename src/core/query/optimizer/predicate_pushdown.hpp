// Predicate pushdown: moves a filter below a projection of its domain when the
// projection keeps every column the filter reads and its input is a graph or a table of
// that domain (so the projection cannot refuse its input).
//
// It never moves a filter across any other kind of node (a filter included), never
// merges filters and never changes a predicate.
#pragma once

#include <string>
#include <string_view>

#include "core/query/optimizer/optimizer.hpp"
#include "core/util/hash.hpp"

namespace vormid {

class PredicatePushdown final : public OptimizerPass {
 public:
  std::string_view name() const override { return "PredicatePushdown"; }
  LogicalPlan optimize(LogicalPlan plan) const override;

  // The plan that replaces FilterNodes(predicate, input), `input` already rewritten:
  // the filter moved below the node projections it can pass, else placed over `input`.
  static LogicalPlan rewrite_filter_nodes(LogicalPlan input, Expr predicate);
  // The same for edge filters and edge projections.
  static LogicalPlan rewrite_filter_edges(LogicalPlan input, Expr predicate);

  // True when every column `predicate` references is in `allowed` (or it references
  // none).
  static bool predicate_uses_only_columns(const Expr& predicate,
                                          const HashSet<std::string>& allowed);
};

}  // namespace vormid
