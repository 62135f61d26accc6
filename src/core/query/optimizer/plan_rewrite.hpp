// The bottom-up rewrite that every optimizer pass is built on.
//
// A plan is a chain (every node but Scan has one input), so "rewrite the input first,
// then rebuild the node around it and apply the node's rule" is done in a loop: the
// chain is taken apart from the root down, then put back together from the bottom up.
// No pass recurses on plan depth.
//
// Taking a node out of its Box moves it when the plan is its only owner and copies
// that one node otherwise, so optimizing a plan that a lazy frame still holds leaves
// the frame's plan as it was.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/query/logical_plan.hpp"
#include "core/util/hash.hpp"

namespace vormid {

// Detaches and returns the input of `node` (which must not be a Scan); `node` is left
// without an input until attach_input puts one back.
LogicalPlan detach_input(LogicalPlan& node);
// Sets the input of `node` (which must not be a Scan).
void attach_input(LogicalPlan& node, LogicalPlan input);

// A plan taken apart along its input chain.
struct PlanChain {
  std::vector<LogicalPlan> nodes;  // from the root down, each with its input detached
  LogicalPlan base;                // the Scan, or the first node `stop` accepted, whole
};

template <class Stop>
PlanChain unchain(LogicalPlan plan, Stop&& stop) {
  std::vector<LogicalPlan> nodes;
  while (!plan.is<LogicalPlan::Scan>() && !stop(std::as_const(plan))) {
    LogicalPlan below = detach_input(plan);
    nodes.push_back(std::move(plan));
    plan = std::move(below);
  }
  return PlanChain{std::move(nodes), std::move(plan)};
}

// The kind of value a plan yields when it runs: a graph, a node table, an edge table or
// pattern rows. Known from the plan alone: filters, projections and aggregation fix a
// table domain, searches a graph, pattern matching pattern rows; Cache, Hint, Sort and
// Limit keep their input's.
enum class PlanDomain : std::uint8_t { Graph, Nodes, Edges, PatternRows };

// The domain `node` yields when its input yields `input` (ignored for a Scan).
PlanDomain node_domain(const LogicalPlan& node, PlanDomain input);
// The domain of a whole plan: a walk down to the first node that fixes it.
PlanDomain plan_domain(const LogicalPlan& plan);
// For every node of `chain.nodes`, the domain its input yields (linear in the chain).
std::vector<PlanDomain> input_domains(const PlanChain& chain);

// `_id`, `_label` and the given names: the node columns a node projection keeps.
HashSet<std::string> node_columns_with(const std::vector<std::string>& names);
// `_src`, `_dst`, `_type`, `_direction` and the given names: the edge columns an edge
// projection keeps.
HashSet<std::string> edge_columns_with(const std::vector<std::string>& names);

inline bool never_stop(const LogicalPlan&) { return false; }

// Rewrites every node of the chain bottom-up: each node is rebuilt around its already
// rewritten input and then replaced by `rule(node)`. Scan, and any node that `stop`
// accepts, is returned as it is together with everything below it.
template <class Stop, class Rule>
LogicalPlan rewrite_bottom_up(LogicalPlan plan, Stop&& stop, Rule&& rule) {
  PlanChain chain = unchain(std::move(plan), stop);
  LogicalPlan result = std::move(chain.base);
  for (auto it = chain.nodes.rbegin(); it != chain.nodes.rend(); ++it) {
    attach_input(*it, std::move(result));
    result = rule(std::move(*it));
  }
  return result;
}

}  // namespace vormid
