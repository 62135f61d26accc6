// Subgraph caching: gives every expensive graph operation (Expand, Traverse,
// PatternMatch, AggregateNeighbors) a fingerprint, a canonical text of its whole
// subtree down to the source, and wraps it in a Cache node keyed by that text.
//
// A fingerprint exists only when the source names itself (`cache_source_key`); the
// in-memory source does not, so over an in-memory graph the pass changes nothing.
// Execution passes Cache nodes through, so the pass never changes a result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/query/optimizer/optimizer.hpp"

namespace vormid {

class SubgraphCaching final : public OptimizerPass {
 public:
  std::string_view name() const override { return "SubgraphCaching"; }
  // Does not descend below a Cache node: its subtree is kept exactly as it is.
  LogicalPlan optimize(LogicalPlan plan) const override;

  // The node wrapped as Cache(fingerprint, node) when it is wrappable and has a
  // fingerprint; otherwise the node unchanged.
  static LogicalPlan maybe_wrap_cache(LogicalPlan node);

  // The canonical text of `plan`, or nothing when the source below has no key. The
  // walk stops at the first Cache node, whose key stands for its subtree.
  //   expand(scan:k:nodes=None:edges=None;Any;2;Out;None)
  static std::optional<std::string> fingerprint(const LogicalPlan& plan);
};

}  // namespace vormid
