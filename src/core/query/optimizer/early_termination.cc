#include "core/query/optimizer/early_termination.hpp"

#include <algorithm>
#include <vector>

#include "core/query/optimizer/plan_rewrite.hpp"

namespace vormid {

namespace {

using P = LogicalPlan;
using H = ExecutionHint;

bool is_table(PlanDomain d) { return d == PlanDomain::Nodes || d == PlanDomain::Edges; }

// Whether the result of Hint(h, Y) depends on the hint, so that dropping it would
// change what the plan returns. `domain` is the domain of Y (and of the hint).
bool hint_decides_result(const P::Hint& hint, PlanDomain domain) {
  const auto& h = hint.hint.node;
  if (std::holds_alternative<H::LimitAware>(h)) {
    return hint.input->is<P::Expand>() || hint.input->is<P::Traverse>();  // early stop
  }
  if (std::holds_alternative<H::TopK>(h)) {
    return hint.input->is<P::Sort>() && !is_table(domain);  // fails with its own message
  }
  return false;
}

// rewrite_limit, given the domain `input` yields. Stripping limits and hints does not
// change the domain, so it holds for every plan the loop reaches.
LogicalPlan rewrite_limit_in(LogicalPlan input, std::uint64_t n, PlanDomain domain) {
  for (;;) {
    if (const auto* inner = input.as<P::Limit>()) {
      // Limit(n, Limit(m, Y)) keeps the first min(m, n) rows of Y in every domain: a
      // prefix of a prefix, and for a graph the node-row prefix of a node-row prefix.
      n = std::min(n, inner->n);
      input = detach_input(input);
      continue;
    }
    if (const auto* hint = input.as<P::Hint>()) {
      if (hint_decides_result(*hint, domain)) break;
      // A TopK{m} over a sort of a table yields the sort's first m rows: it counts as a
      // limit of m. Any other hint here leaves its input's result as it is (the
      // executor ignores TopK over anything but a sort and LimitAware over anything but
      // a search, and a partition-parallel search returns what the plain one does), so
      // it can go; the rules below place the hint that fits this limit.
      const auto* top_k = std::get_if<H::TopK>(&hint->hint.node);
      if (top_k != nullptr && hint->input->is<P::Sort>()) n = std::min(n, top_k->n);
      input = detach_input(input);
      continue;
    }
    break;
  }
  if (input.is<P::Sort>() && is_table(domain)) {
    // The first n rows of a sort are its n smallest rows in sort order (ties in row
    // order); a partial sort finds them without ordering the rest.
    return P::Limit{P(P::Hint{std::move(input), H::TopK{n}}), n};
  }
  if (input.is<P::PatternMatch>()) {
    // Pattern matching runs in full whatever the hint says; the hint only records that
    // n rows will be kept.
    return P::Limit{P(P::Hint{std::move(input), H::LimitAware{n}}), n};
  }
  return P::Limit{std::move(input), n};
}

bool is_hint(const LogicalPlan& node) { return node.is<P::Hint>(); }

}  // namespace

LogicalPlan EarlyTermination::optimize(LogicalPlan plan) const {
  // The bottom-up rewrite, with the domain each node's input yields computed once for
  // the whole chain.
  PlanChain chain = unchain(std::move(plan), is_hint);
  const std::vector<PlanDomain> domains = input_domains(chain);
  LogicalPlan result = std::move(chain.base);
  for (std::size_t i = chain.nodes.size(); i > 0; --i) {
    LogicalPlan& node = chain.nodes[i - 1];
    if (const auto* limit = node.as<P::Limit>()) {
      result = rewrite_limit_in(std::move(result), limit->n, domains[i - 1]);
    } else {
      attach_input(node, std::move(result));
      result = std::move(node);
    }
  }
  return result;
}

LogicalPlan EarlyTermination::rewrite_limit(LogicalPlan input, std::uint64_t n) {
  const PlanDomain domain = plan_domain(input);
  return rewrite_limit_in(std::move(input), n, domain);
}

}  // namespace vormid
