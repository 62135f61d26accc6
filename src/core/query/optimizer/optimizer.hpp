// The optimizer: a fixed, ordered list of rewrite passes over a LogicalPlan.
//
// Each pass takes the whole plan by value and returns the rewritten plan; the
// optimizer applies every pass of its list exactly once, in list order (no fixed
// point, no cost model). Passes never fail and never look at the graph. The order of
// the list is fixed here; options only choose which passes are present.
//
// Thread-safety: passes are stateless, so an optimizer may run plans from several
// threads; nothing in the system does so.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/query/logical_plan.hpp"

namespace vormid {

class OptimizerPass {
 public:
  virtual ~OptimizerPass() = default;
  // The pass's fixed name ("PredicatePushdown", ...).
  virtual std::string_view name() const = 0;
  // Consumes the plan and returns the rewritten plan.
  virtual LogicalPlan optimize(LogicalPlan plan) const = 0;
};

// One switch per pass, in run order.
struct OptimizerOptions {
  bool predicate_pushdown = true;
  bool projection_pushdown = true;
  bool traversal_pruning = true;
  bool subgraph_caching = false;
  bool early_termination = false;
  bool partition_parallel = false;
  bool pattern_expansion = true;

  // The set every entry point of the system uses (the member defaults above).
  static OptimizerOptions defaults() { return {}; }
  // Every pass off.
  static OptimizerOptions none() { return {false, false, false, false, false, false, false}; }
};

class Optimizer {
 public:
  // Appends, in this order, one pass per option that is on: PredicatePushdown,
  // ProjectionPushdown, TraversalPruning, SubgraphCaching, EarlyTermination,
  // PartitionParallel, PatternExpansion.
  explicit Optimizer(const OptimizerOptions& options);

  // The default set: predicate pushdown, projection pushdown, traversal pruning,
  // pattern expansion.
  static Optimizer default_optimizer() { return Optimizer(OptimizerOptions::defaults()); }

  // Folds the plan through the passes in order; an empty list returns it unchanged.
  LogicalPlan run(LogicalPlan plan) const;

  const std::vector<std::unique_ptr<OptimizerPass>>& passes() const { return passes_; }

 private:
  std::vector<std::unique_ptr<OptimizerPass>> passes_;
};

}  // namespace vormid
