// Short builders for expressions and plans in the query tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/query/connector.hpp"
#include "core/query/expr.hpp"
#include "core/query/logical_plan.hpp"
#include "core/query/pattern.hpp"
#include "frame_fixtures.hpp"

namespace vormid::qtest {

using P = LogicalPlan;
using H = ExecutionHint;

// Each literal builder wraps the matching ScalarValue kind in a literal expression; the string
// builder moves its argument in rather than copying it.
inline Expr int_lit(std::int64_t v) { return lit(ScalarValue::integer(v)); }
inline Expr float_lit(double v) { return lit(ScalarValue::floating(v)); }
inline Expr str_lit(std::string v) { return lit(ScalarValue::string(std::move(v))); }
// The comparison builders take both operands by value and move them into binary, so passing a
// named Expr copies it and the same Expr can be reused across test cases.
inline Expr gt(Expr l, Expr r) { return binary(std::move(l), BinaryOp::Gt, std::move(r)); }
inline Expr lt(Expr l, Expr r) { return binary(std::move(l), BinaryOp::Lt, std::move(r)); }
inline Expr eq(Expr l, Expr r) { return binary(std::move(l), BinaryOp::Eq, std::move(r)); }
// col(name) > v
inline Expr col_gt(std::string name, std::int64_t v) { return gt(col(std::move(name)), int_lit(v)); }

// A source that names itself, for the caching pass.
class KeyedConnector final : public Connector {
 public:
  // Holds the key that cache_source_key hands back; the caching tests expect it as the second
  // field of a scan fingerprint, k in scan:k:nodes=None:edges=None.
  explicit KeyedConnector(std::string key) : key_(std::move(key)) {}
  std::string debug() const override { return "KeyedConnector"; }
  // A present key is what lets subgraph caching wrap expansions over this scan; a scan over the
  // default in-memory source is left unwrapped and has no fingerprint.
  std::optional<std::string> cache_source_key() const override { return key_; }

 private:
  std::string key_;
};

// Both column lists default to absent, the form that projection pushdown fills in; explicit lists
// are printed in the plan text, while the source is not.
inline LogicalPlan scan(std::shared_ptr<const Connector> source = nullptr,
                        std::optional<std::vector<std::string>> node_columns = std::nullopt,
                        std::optional<std::vector<std::string>> edge_columns = std::nullopt) {
  // A null source is replaced by a new InMemoryConnector on each call; since plan text omits the
  // source, two default scans still format identically.
  if (!source) source = std::make_shared<InMemoryConnector>();
  return P::Scan{std::move(source), std::move(node_columns), std::move(edge_columns)};
}
// Scan over a KeyedConnector, for tests whose plans must be cacheable and fingerprinted.
inline LogicalPlan keyed_scan(std::string key) {
  return scan(std::make_shared<KeyedConnector>(std::move(key)));
}

inline LogicalPlan filter_nodes(LogicalPlan in, Expr p) { return P::FilterNodes{std::move(in), std::move(p)}; }
inline LogicalPlan filter_edges(LogicalPlan in, Expr p) { return P::FilterEdges{std::move(in), std::move(p)}; }
inline LogicalPlan project_nodes(LogicalPlan in, std::vector<std::string> c) {
  return P::ProjectNodes{std::move(in), std::move(c)};
}
inline LogicalPlan project_edges(LogicalPlan in, std::vector<std::string> c) {
  return P::ProjectEdges{std::move(in), std::move(c)};
}
// The defaults give a one-hop outgoing expansion over any edge type with no pre-filter; the plan
// node takes the pre-filter last, after direction, while this builder takes it first.
inline LogicalPlan expand(LogicalPlan in, std::optional<Expr> pre_filter = std::nullopt,
                          EdgeTypeSpec type = EdgeTypeSpec::any(), std::uint32_t hops = 1,
                          Direction dir = Direction::Out) {
  return P::Expand{std::move(in), std::move(type), hops, dir, std::move(pre_filter)};
}
inline LogicalPlan traverse(LogicalPlan in, std::vector<PatternStep> steps) {
  return P::Traverse{std::move(in), std::move(steps)};
}
inline LogicalPlan pattern_match(LogicalPlan in, Pattern pattern, std::optional<Expr> where) {
  return P::PatternMatch{std::move(in), std::move(pattern), std::move(where)};
}
inline LogicalPlan aggregate(LogicalPlan in, std::string type, AggExpr agg) {
  return P::AggregateNeighbors{std::move(in), std::move(type), std::move(agg)};
}
inline LogicalPlan sort(LogicalPlan in, std::string by, bool descending = false) {
  return P::Sort{std::move(in), std::move(by), descending};
}
inline LogicalPlan limit(LogicalPlan in, std::uint64_t n) { return P::Limit{std::move(in), n}; }
inline LogicalPlan hint(LogicalPlan in, ExecutionHint h) { return P::Hint{std::move(in), std::move(h)}; }
inline LogicalPlan cache(LogicalPlan in, std::string key) { return P::Cache{std::move(in), std::move(key)}; }

// Builds an outgoing step from alias from to alias to over one named edge type, KNOWS unless
// given, with its second field left empty.
inline PatternStep step(std::string from, std::string to, std::string type = "KNOWS") {
  return PatternStep{std::move(from), std::nullopt, EdgeTypeSpec::single(std::move(type)),
                     Direction::Out, std::move(to)};
}

// a -KNOWS-> b, a labelled Person.
inline Pattern one_step_pattern() {
  // One step with one default step constraint; a carries label Person and b none. Alias a, the
  // step's source, is the one the pattern-expansion tests treat as the root alias.
  return Pattern::with_constraints({step("a", "b")},
                                   {{"a", PatternNodeConstraint{"Person"}},
                                    {"b", PatternNodeConstraint{std::nullopt}}},
                                   {PatternStepConstraint{}});
}

using testing::expect_gf_error;

}  // namespace vormid::qtest
