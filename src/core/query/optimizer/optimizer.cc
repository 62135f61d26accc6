#include "core/query/optimizer/optimizer.hpp"

#include "core/query/optimizer/early_termination.hpp"
#include "core/query/optimizer/partition_parallel.hpp"
#include "core/query/optimizer/pattern_expansion.hpp"
#include "core/query/optimizer/predicate_pushdown.hpp"
#include "core/query/optimizer/projection_pushdown.hpp"
#include "core/query/optimizer/subgraph_caching.hpp"
#include "core/query/optimizer/traversal_pruning.hpp"

namespace vormid {

Optimizer::Optimizer(const OptimizerOptions& o) {
  // Pattern expansion runs last on purpose: the node filter it creates under a pattern
  // match is then not merged or pushed by the other passes of the same run.
  if (o.predicate_pushdown) passes_.push_back(std::make_unique<PredicatePushdown>());
  if (o.projection_pushdown) passes_.push_back(std::make_unique<ProjectionPushdown>());
  if (o.traversal_pruning) passes_.push_back(std::make_unique<TraversalPruning>());
  if (o.subgraph_caching) passes_.push_back(std::make_unique<SubgraphCaching>());
  if (o.early_termination) passes_.push_back(std::make_unique<EarlyTermination>());
  if (o.partition_parallel) passes_.push_back(std::make_unique<PartitionParallel>());
  if (o.pattern_expansion) passes_.push_back(std::make_unique<PatternExpansion>());
}

LogicalPlan Optimizer::run(LogicalPlan plan) const {
  for (const auto& pass : passes_) plan = pass->optimize(std::move(plan));
  return plan;
}

}  // namespace vormid
