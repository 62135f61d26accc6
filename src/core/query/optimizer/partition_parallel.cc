/*
 * Wraps each Expand and each PatternMatch in a PartitionParallel hint, rebuilding the plan
 * bottom-up through rewrite_bottom_up; the walk stops at an existing PartitionParallel hint and
 * returns it with everything below unchanged, so marked nodes are never wrapped twice.
 */
#include "core/query/optimizer/partition_parallel.hpp"

#include "core/query/optimizer/plan_rewrite.hpp"

namespace vormid {

namespace {

using P = LogicalPlan;
using H = ExecutionHint;

// Only a Hint holding PartitionParallel stops the walk; other hints are rewritten through.
bool is_partition_parallel_hint(const LogicalPlan& node) {
  const auto* hint = node.as<P::Hint>();
  return hint != nullptr && std::holds_alternative<H::PartitionParallel>(hint->hint.node);
}

}  // namespace

LogicalPlan PartitionParallel::optimize(LogicalPlan plan) const {
  return rewrite_bottom_up(std::move(plan), is_partition_parallel_hint,
                           &PartitionParallel::annotate_parallel);
}

LogicalPlan PartitionParallel::annotate_parallel(LogicalPlan node) {
  if (node.is<P::Expand>()) {
    return P::Hint{std::move(node), H::PartitionParallel{ParallelStrategy::ExpandFrontier}};
  }
  if (node.is<P::PatternMatch>()) {
    return P::Hint{std::move(node), H::PartitionParallel{ParallelStrategy::PatternRoots}};
  }
  return node;
}

}  // namespace vormid
