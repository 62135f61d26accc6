#include "core/query/optimizer/projection_pushdown.hpp"

#include <algorithm>

#include "core/query/expr_walk.hpp"
#include "core/query/optimizer/plan_rewrite.hpp"

namespace vormid {

namespace {

using P = LogicalPlan;

struct Required {
  RequiredColumns nodes;
  RequiredColumns edges;
};

RequiredColumns refs_of(const Expr& e) {
  HashSet<std::string> refs;
  collect_expr_column_refs(e, refs);
  return refs;
}

// S ∩ R when R is present, else S: what a projection keeping S lets through.
RequiredColumns restrict_to(HashSet<std::string> kept, const RequiredColumns& required) {
  if (!required) return kept;
  HashSet<std::string> out;
  for (const auto& name : kept) {
    if (required->contains(name)) out.insert(name);
  }
  return out;
}

// The sets that node `node` passes to its input, given the sets needed above it. The
// sort needs the domain its input produces (`input_domain`).
Required pass_down(const LogicalPlan& node, Required above, PlanDomain input_domain) {
  using PP = ProjectionPushdown;
  return std::visit(
      [&](const auto& n) -> Required {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, P::FilterNodes>) {
          return {PP::union_required(std::move(above.nodes), refs_of(n.predicate)),
                  std::move(above.edges)};
        } else if constexpr (std::is_same_v<N, P::FilterEdges>) {
          return {std::move(above.nodes),
                  PP::union_required(std::move(above.edges), refs_of(n.predicate))};
        } else if constexpr (std::is_same_v<N, P::ProjectNodes>) {
          return {restrict_to(node_columns_with(n.columns), above.nodes), std::move(above.edges)};
        } else if constexpr (std::is_same_v<N, P::ProjectEdges>) {
          return {std::move(above.nodes),
                  restrict_to(PP::edge_available_columns(n.columns), above.edges)};
        } else if constexpr (std::is_same_v<N, P::Expand>) {
          // The pre-filter reads node columns of the candidates.
          RequiredColumns extra = n.pre_filter ? refs_of(*n.pre_filter) : std::nullopt;
          return {PP::union_required(std::move(above.nodes), std::move(extra)),
                  std::move(above.edges)};
        } else if constexpr (std::is_same_v<N, P::AggregateNeighbors>) {
          // Aggregation walks the edges by their reserved columns and reads the
          // aggregated expression's columns from them: a known set even when nothing
          // above restricts the edge columns.
          HashSet<std::string> used = PP::edge_available_columns({});
          if (const Expr* e = n.agg.input_expr()) collect_expr_column_refs(*e, used);
          RequiredColumns edges = above.edges ? PP::union_required(std::move(above.edges), used)
                                              : RequiredColumns(std::move(used));
          return {std::move(above.nodes), std::move(edges)};
        } else if constexpr (std::is_same_v<N, P::PatternMatch>) {
          // A pattern match reads whole nodes and edges of the graph; nothing above it
          // says which columns its input needs.
          return {std::nullopt, std::nullopt};
        } else if constexpr (std::is_same_v<N, P::Sort>) {
          // The sort column belongs to the table the sort consumes; over a graph or
          // pattern rows there is no table to sort.
          if (input_domain == PlanDomain::Nodes) {
            return {PP::union_required(std::move(above.nodes), PP::singleton_column(n.by)),
                    std::move(above.edges)};
          }
          if (input_domain == PlanDomain::Edges) {
            return {std::move(above.nodes),
                    PP::union_required(std::move(above.edges), PP::singleton_column(n.by))};
          }
          return above;
        } else {
          return above;  // Cache, Hint, Traverse, Limit (Scan has no input)
        }
      },
      node.node);
}

// The names of `names`, in order, that `keep` accepts, each once.
template <class Keep>
std::vector<std::string> filter_unique(const std::vector<std::string>& names, Keep&& keep) {
  std::vector<std::string> out;
  HashSet<std::string> seen;
  for (const auto& name : names) {
    if (keep(name) && seen.insert(name).second) out.push_back(name);
  }
  return out;
}

// The columns a projection keeping `columns` adds after the reserved ones (which every
// table of the domain has, so they neither fail nor move), in output order.
std::vector<std::string> listed_columns(const std::vector<std::string>& columns,
                                        const HashSet<std::string>& reserved) {
  return filter_unique(columns, [&](const std::string& n) { return !reserved.contains(n); });
}

// After the input was rewritten: a projection directly over a projection of its domain
// becomes one projection, but only when both list the same columns in the same order.
// Otherwise the pair is kept: a column only the upper one lists must still fail as
// missing from the lower one's result, a column only the lower one lists must still fail
// when the table lacks it, and the lower list's order decides which missing column is
// reported.
template <class Project>
bool merge_into_input(Project& upper, LogicalPlan& input, const HashSet<std::string>& reserved) {
  auto* lower = input.as<Project>();
  if (lower == nullptr ||
      listed_columns(lower->columns, reserved) != listed_columns(upper.columns, reserved)) {
    return false;
  }
  lower->columns =
      ProjectionPushdown::intersect_projection_columns(lower->columns, upper.columns);
  return true;
}

}  // namespace

LogicalPlan ProjectionPushdown::optimize(LogicalPlan plan) const {
  return optimize_plan(std::move(plan), std::nullopt, std::nullopt);
}

LogicalPlan ProjectionPushdown::optimize_plan(LogicalPlan plan, RequiredColumns node_columns,
                                              RequiredColumns edge_columns) {
  PlanChain chain = unchain(std::move(plan), never_stop);
  const std::size_t k = chain.nodes.size();

  const std::vector<PlanDomain> input_domain = input_domains(chain);  // for sorts

  // Top-down: the sets each node passes to its input.
  Required required{std::move(node_columns), std::move(edge_columns)};
  for (std::size_t i = 0; i < k; ++i) {
    required = pass_down(chain.nodes[i], std::move(required), input_domain[i]);
  }

  auto& scan = std::get<P::Scan>(chain.base.node);
  scan.node_columns = narrow_existing_columns(scan.node_columns, required.nodes);
  scan.edge_columns = narrow_existing_columns(scan.edge_columns, required.edges);

  // Bottom-up: rebuild, collapsing stacked projections that keep the same columns.
  const HashSet<std::string> node_reserved = node_columns_with({});
  const HashSet<std::string> edge_reserved = edge_columns_with({});
  LogicalPlan result = std::move(chain.base);
  for (std::size_t i = k; i > 0; --i) {
    LogicalPlan& node = chain.nodes[i - 1];
    if (auto* p = node.as<P::ProjectNodes>(); p && merge_into_input(*p, result, node_reserved)) {
      continue;
    }
    if (auto* p = node.as<P::ProjectEdges>(); p && merge_into_input(*p, result, edge_reserved)) {
      continue;
    }
    attach_input(node, std::move(result));
    result = std::move(node);
  }
  return result;
}

RequiredColumns ProjectionPushdown::union_required(RequiredColumns required,
                                                   RequiredColumns extra) {
  if (!required) return std::nullopt;
  if (!extra) return required;
  for (auto& name : *extra) required->insert(name);
  return required;
}

HashSet<std::string> ProjectionPushdown::singleton_column(std::string name) {
  HashSet<std::string> set;
  set.insert(std::move(name));
  return set;
}

HashSet<std::string> ProjectionPushdown::edge_available_columns(
    const std::vector<std::string>& columns) {
  return edge_columns_with(columns);
}

std::vector<std::string> ProjectionPushdown::intersect_projection_columns(
    const std::vector<std::string>& lower, const std::vector<std::string>& upper) {
  HashSet<std::string> in_lower(lower.begin(), lower.end());
  return filter_unique(upper, [&](const std::string& n) { return in_lower.contains(n); });
}

std::optional<std::vector<std::string>> ProjectionPushdown::narrow_existing_columns(
    const std::optional<std::vector<std::string>>& existing, const RequiredColumns& required) {
  if (!required) return existing;
  if (!existing) {
    std::vector<std::string> names(required->begin(), required->end());
    std::sort(names.begin(), names.end());  // byte-wise: hash order must not show
    return names;
  }
  return filter_unique(*existing, [&](const std::string& n) { return required->contains(n); });
}

}  // namespace vormid
