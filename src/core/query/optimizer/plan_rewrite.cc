/*
 * Provides the input access and domain computation that the bottom-up rewrite relies on. Every
 * node kind but Scan keeps its input in a Box member named input, which detach_input and
 * attach_input reach through a visit over the node variant. A plan's domain is found by walking
 * down past Cache, Hint, Sort and Limit to the first node that fixes it, and input_domains does
 * this for a whole chain in one pass from the base upward.
 */
#include "core/query/optimizer/plan_rewrite.hpp"

#include <span>

#include "core/direction.hpp"
#include "core/error.hpp"

namespace vormid {

namespace {

// A node kind without an input member ends in internal_error, so a Scan here is reported rather
// than handled.
Box<LogicalPlan>& input_box(LogicalPlan& node) {
  return std::visit(
      [](auto& n) -> Box<LogicalPlan>& {
        if constexpr (requires { n.input; }) {
          return n.input;
        } else {
          internal_error("a Scan has no input");
        }
      },
      node.node);
}

}  // namespace

LogicalPlan detach_input(LogicalPlan& node) { return std::move(input_box(node)).take(); }

void attach_input(LogicalPlan& node, LogicalPlan input) { input_box(node) = std::move(input); }

namespace {

bool keeps_input_domain(const LogicalPlan& node) {
  using P = LogicalPlan;
  return node.is<P::Cache>() || node.is<P::Hint>() || node.is<P::Sort>() || node.is<P::Limit>();
}

}  // namespace

PlanDomain node_domain(const LogicalPlan& node, PlanDomain input) {
  using P = LogicalPlan;
  if (keeps_input_domain(node)) return input;
  if (node.is<P::FilterNodes>() || node.is<P::ProjectNodes>() || node.is<P::AggregateNeighbors>()) {
    return PlanDomain::Nodes;
  }
  if (node.is<P::FilterEdges>() || node.is<P::ProjectEdges>()) return PlanDomain::Edges;
  if (node.is<P::PatternMatch>()) return PlanDomain::PatternRows;
  return PlanDomain::Graph;  // Scan, Expand, Traverse
}

PlanDomain plan_domain(const LogicalPlan& plan) {
  const LogicalPlan* p = &plan;
  while (keeps_input_domain(*p)) p = p->input();
  return node_domain(*p, PlanDomain::Graph);
}

std::vector<PlanDomain> input_domains(const PlanChain& chain) {
  std::vector<PlanDomain> out(chain.nodes.size());
  PlanDomain below = plan_domain(chain.base);
  // Going from the bottom node up, each entry gets the domain yielded below it: for base Scan and
  // nodes [Limit, FilterNodes], FilterNodes gets Graph and Limit gets Nodes.
  for (std::size_t i = chain.nodes.size(); i > 0; --i) {
    out[i - 1] = below;
    below = node_domain(chain.nodes[i - 1], below);
  }
  return out;
}

namespace {

HashSet<std::string> columns_with(std::span<const std::string_view> reserved,
                                  const std::vector<std::string>& names) {
  HashSet<std::string> set;
  for (auto name : reserved) set.emplace(name);
  for (const auto& name : names) set.insert(name);
  return set;
}

}  // namespace

HashSet<std::string> node_columns_with(const std::vector<std::string>& names) {
  return columns_with(kNodeReserved, names);
}

HashSet<std::string> edge_columns_with(const std::vector<std::string>& names) {
  return columns_with(kEdgeReserved, names);
}

}  // namespace vormid
