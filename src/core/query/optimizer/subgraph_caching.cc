#include "core/query/optimizer/subgraph_caching.hpp"

#include <vector>

#include <fmt/format.h>

#include "core/query/optimizer/plan_rewrite.hpp"
#include "core/text/debug.hpp"

namespace vormid {

namespace {

using P = LogicalPlan;

bool is_wrappable(const LogicalPlan& node) {
  return node.is<P::Expand>() || node.is<P::Traverse>() || node.is<P::PatternMatch>() ||
         node.is<P::AggregateNeighbors>();
}

std::string debug_option_columns(const std::optional<std::vector<std::string>>& columns) {
  return text::debug_option(columns ? std::optional<std::string>(debug_columns(*columns))
                                    : std::nullopt);
}

// The fingerprint of a leaf of the walk: a Cache node's key, or the scan's text.
std::optional<std::string> base_fingerprint(const LogicalPlan& base) {
  if (const auto* c = base.as<P::Cache>()) return c->key;
  const auto& scan = std::get<P::Scan>(base.node);
  std::optional<std::string> key = scan.source ? scan.source->cache_source_key() : std::nullopt;
  if (!key) return std::nullopt;
  return fmt::format("scan:{}:nodes={}:edges={}", *key, debug_option_columns(scan.node_columns),
                     debug_option_columns(scan.edge_columns));
}

// The fingerprint of `node` given its input's.
std::string node_fingerprint(const LogicalPlan& node, const std::string& child) {
  return std::visit(
      [&child](const auto& n) -> std::string {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, P::Hint>) {
          return fmt::format("hint({};{})", child, n.hint.debug());
        } else if constexpr (std::is_same_v<N, P::FilterNodes>) {
          return fmt::format("filter_nodes({};{})", child, n.predicate.debug());
        } else if constexpr (std::is_same_v<N, P::FilterEdges>) {
          return fmt::format("filter_edges({};{})", child, n.predicate.debug());
        } else if constexpr (std::is_same_v<N, P::ProjectNodes>) {
          return fmt::format("project_nodes({};{})", child, debug_columns(n.columns));
        } else if constexpr (std::is_same_v<N, P::ProjectEdges>) {
          return fmt::format("project_edges({};{})", child, debug_columns(n.columns));
        } else if constexpr (std::is_same_v<N, P::Expand>) {
          return fmt::format("expand({};{};{};{};{})", child, n.edge_type.debug(), n.hops,
                             direction_name(n.direction), debug_option_expr(n.pre_filter));
        } else if constexpr (std::is_same_v<N, P::Traverse>) {
          return fmt::format("traverse({};{})", child, debug_steps(n.steps));
        } else if constexpr (std::is_same_v<N, P::PatternMatch>) {
          return fmt::format("pattern_match({};{};{})", child, n.pattern.debug(),
                             debug_option_expr(n.where));
        } else if constexpr (std::is_same_v<N, P::AggregateNeighbors>) {
          return fmt::format("aggregate_neighbors({};{};{})", child, n.edge_type, n.agg.debug());
        } else if constexpr (std::is_same_v<N, P::Sort>) {
          return fmt::format("sort({};{};{})", child, n.by, text::debug_bool(n.descending));
        } else if constexpr (std::is_same_v<N, P::Limit>) {
          return fmt::format("limit({};{})", child, n.n);
        } else {
          internal_error("Scan and Cache are leaves of a fingerprint walk");
        }
      },
      node.node);
}

// True when some node between `plan` and the first Cache or Scan below it could get a
// fingerprint, i.e. that leaf has one.
bool leaf_has_fingerprint(const LogicalPlan& plan) {
  const LogicalPlan* p = &plan;
  while (!p->is<P::Scan>() && !p->is<P::Cache>()) p = p->input();
  return base_fingerprint(*p).has_value();
}

bool is_cache(const LogicalPlan& node) { return node.is<P::Cache>(); }

}  // namespace

LogicalPlan SubgraphCaching::optimize(LogicalPlan plan) const {
  // Without a key at the bottom no node can be fingerprinted: the rewrite would only
  // rebuild the plan as it was (and would walk to the scan once per wrappable node).
  if (!leaf_has_fingerprint(plan)) return plan;
  return rewrite_bottom_up(std::move(plan), is_cache, &SubgraphCaching::maybe_wrap_cache);
}

LogicalPlan SubgraphCaching::maybe_wrap_cache(LogicalPlan node) {
  if (!is_wrappable(node)) return node;
  std::optional<std::string> key = fingerprint(node);
  if (!key) return node;
  // Execution passes a Cache node straight to its input.
  return P::Cache{std::move(node), std::move(*key)};
}

std::optional<std::string> SubgraphCaching::fingerprint(const LogicalPlan& plan) {
  std::vector<const LogicalPlan*> path;  // from `plan` down to, excluding, the leaf
  const LogicalPlan* p = &plan;
  while (!p->is<P::Scan>() && !p->is<P::Cache>()) {
    path.push_back(p);
    p = p->input();
  }
  std::optional<std::string> fp = base_fingerprint(*p);
  if (!fp) return std::nullopt;
  for (auto it = path.rbegin(); it != path.rend(); ++it) *fp = node_fingerprint(**it, *fp);
  return fp;
}

}  // namespace vormid
