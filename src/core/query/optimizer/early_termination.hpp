// Early termination: tells the executor that only the first n rows under a Limit are
// needed. Stacked limits collapse into one, and a sort of a node or edge table directly
// under a limit gets a TopK hint.
//
// Every rewrite here keeps what the plan returns, errors included; it may only change
// how fast the result comes. That is why
// - an expansion or traversal under a limit gets no LimitAware hint: a limit-aware
//   search stops once it has visited n nodes, so it keeps the nodes it happened to
//   reach first (in hash order) and only the edges walked until then, while the limit
//   over the full search keeps the first n node rows of the whole result and every
//   edge among them;
// - a sort over a graph or pattern rows gets no TopK hint: that sort fails, and under
//   the hint it would fail with the top-k executor's message instead of its own;
// - a hint whose removal would change the result is left where it is.
// No entry point enables this pass.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/query/optimizer/optimizer.hpp"

namespace vormid {

class EarlyTermination final : public OptimizerPass {
 public:
  std::string_view name() const override { return "EarlyTermination"; }
  // Does not descend below a Hint node that is not directly under a Limit.
  LogicalPlan optimize(LogicalPlan plan) const override;

  // The plan that replaces Limit(n, input), `input` already rewritten:
  //   Limit(m, Y)                 -> rewrite_limit(Y, min(m, n))
  //   Hint(TopK{m}, Sort of a table) -> rewrite_limit(Sort, min(m, n))  (it kept m rows)
  //   Hint(LimitAware, Expand or Traverse), Hint(TopK, Sort of a graph or pattern rows)
  //                               -> Limit(n, input)                    (kept, see above)
  //   Hint(any other hint, Y)     -> rewrite_limit(Y, n)                (hint dropped)
  //   Sort of a table             -> Limit(n, Hint(TopK{n}, Sort))
  //   PatternMatch                -> Limit(n, Hint(LimitAware{n}, PatternMatch))
  //   anything else               -> Limit(n, input)
  static LogicalPlan rewrite_limit(LogicalPlan input, std::uint64_t n);
};

}  // namespace vormid
