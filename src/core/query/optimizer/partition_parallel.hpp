// Partition-parallel annotation: marks every neighbourhood expansion and every pattern
// match for execution split over the worker pool, with a PartitionParallel hint
// directly above it. The executor decides how a marked operation is split; the split
// joins its parts in a fixed order, so a marked plan returns what the unmarked one
// does. No entry point enables this pass.
#pragma once

#include <string_view>

#include "core/query/optimizer/optimizer.hpp"

namespace vormid {

class PartitionParallel final : public OptimizerPass {
 public:
  std::string_view name() const override { return "PartitionParallel"; }
  // Does not descend below a PartitionParallel hint, so a second run changes nothing.
  LogicalPlan optimize(LogicalPlan plan) const override;

  // Expand -> Hint(PartitionParallel{ExpandFrontier}, node); PatternMatch ->
  // Hint(PartitionParallel{PatternRoots}, node); anything else unchanged.
  static LogicalPlan annotate_parallel(LogicalPlan node);
};

}  // namespace vormid
