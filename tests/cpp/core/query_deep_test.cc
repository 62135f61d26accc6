// Trees as deep as user code can make them (a reduce over 100 000 predicates, 100 000
// builder calls): building, copying, destroying, printing and optimizing them must
// neither overflow the stack nor take quadratic time. A failure here is a crash of the
// test binary.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/query/expr_walk.hpp"
#include "core/query/optimizer/optimizer.hpp"
#include "core/query/optimizer/pattern_expansion.hpp"
#include "core/query/optimizer/traversal_pruning.hpp"
#include "query_fixtures.hpp"

namespace vormid {
namespace {

using namespace qtest;

constexpr int kDepth = 100'000;

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

// c0 > 0 AND c1 > 1 AND ... built the way functools.reduce builds it: left-deep.
Expr left_deep_and(int n, bool pattern_cols = false) {
  auto term = [pattern_cols](int i) {
    return pattern_cols ? gt(pattern_col(i % 2 == 0 ? "a" : "b", "x"), int_lit(i))
                        : col_gt("c" + std::to_string(i), i);
  };
  Expr e = term(0);
  for (int i = 1; i < n; ++i) e = and_expr(std::move(e), term(i));
  return e;
}

TEST(QueryDeepTrees, LeftDeepAndChain) {
  Expr e = left_deep_and(kDepth);
  Expr copy = e.clone();
  const std::string text = e.debug();
  EXPECT_EQ(text.rfind("And { left: And { left: ", 0), 0u);
  EXPECT_EQ(count_of(text, "And { left: "), static_cast<std::size_t>(kDepth - 1));
  EXPECT_EQ(copy.debug(), text);

  HashSet<std::string> refs;
  collect_expr_column_refs(e, refs);
  EXPECT_EQ(refs.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(split_conjuncts(copy).size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(join_conjuncts(split_conjuncts(copy))->debug(), text);
}

TEST(QueryDeepTrees, RightDeepChainsOfEveryShape) {
  Expr nots = col("x");
  Expr ors = col("x");
  Expr casts = col("x");
  for (int i = 0; i < kDepth; ++i) {
    nots = not_expr(std::move(nots));
    ors = or_expr(int_lit(i), std::move(ors));
    casts = cast(unary(UnaryOp::Neg, std::move(casts)), arrow::int64());
  }
  EXPECT_EQ(count_of(nots.debug(), "Not { expr: "), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(count_of(ors.debug(), "Or { left: "), static_cast<std::size_t>(kDepth));
  const std::string cast_text = casts.debug();
  EXPECT_EQ(count_of(cast_text, "dtype: Int64 }"), static_cast<std::size_t>(kDepth));

  // A rebuild of the whole chain (the pattern-expansion rewrite) is iterative too.
  auto rebuilt = map_expr_leaves(casts, [](const Expr& leaf) -> std::optional<Expr> { return leaf; });
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(rebuilt->debug(), cast_text);
}

TEST(QueryDeepTrees, NestedListLiteralAndAliasChain) {
  ScalarValue v = ScalarValue::integer(1);
  for (int i = 0; i < kDepth; ++i) v = ScalarValue::list({std::move(v)});
  Expr literal = lit(v);
  const std::string text = literal.debug();
  EXPECT_EQ(count_of(text, "List(["), static_cast<std::size_t>(kDepth));
  EXPECT_NE(text.find("Int(1)"), std::string::npos);

  AggExpr a = AggExpr::sum(col("w"));
  for (int i = 0; i < kDepth; ++i) a = AggExpr::alias(std::move(a), "n");
  EXPECT_EQ(count_of(a.debug(), "Alias { expr: "), static_cast<std::size_t>(kDepth));
  ASSERT_NE(a.input_expr(), nullptr);
  EXPECT_EQ(a.input_expr()->debug(), R"(Col { name: "w" })");
}

TEST(QueryDeepTrees, SharedSubtreesReleaseInAnyOrder) {
  Expr shared = left_deep_and(kDepth);
  Expr left_user = and_expr(shared, col("l"));
  Expr right_user = or_expr(col("r"), shared);
  { Expr gone = std::move(shared); }
  { Expr gone = std::move(left_user); }
  EXPECT_EQ(count_of(right_user.debug(), "And { left: "), static_cast<std::size_t>(kDepth - 1));
}

TEST(QueryDeepTrees, ReleasedOnAnotherThread) {
  Expr e = left_deep_and(kDepth);
  LogicalPlan p = scan();
  for (int i = 0; i < kDepth; ++i) p = limit(std::move(p), static_cast<std::uint64_t>(i));
  std::thread t([e = std::move(e), p = std::move(p)]() mutable {
    Expr keep = std::move(e);
    LogicalPlan keep_plan = std::move(p);
  });
  t.join();
}

TEST(QueryDeepTrees, OptimizingADeepPredicate) {
  const Optimizer all({true, true, true, true, true, true, true});
  // Every pass walks the predicate: column references, the pushdown test at the
  // projection, the fingerprint of an expansion with it as its pre-filter, the
  // pre-filter legality test.
  LogicalPlan p = project_nodes(filter_nodes(expand(keyed_scan("k")), left_deep_and(kDepth)), {"c0"});
  const std::string text = format_plan(all.run(std::move(p)));
  EXPECT_EQ(count_of(text, "And { left: "), static_cast<std::size_t>(kDepth - 1))
      << "the predicate, once in the filter that stays over the expansion";
  LogicalPlan over = filter_nodes(project_nodes(expand(keyed_scan("k"), left_deep_and(kDepth)), {"c0"}),
                                  left_deep_and(kDepth));
  const std::string over_text = format_plan(all.run(std::move(over)));
  EXPECT_EQ(count_of(over_text, "And { left: "), static_cast<std::size_t>(3 * (kDepth - 1)))
      << "the filter, the pre-filter, and the pre-filter inside the cache key";
  EXPECT_TRUE(TraversalPruning::is_legal_pre_filter(left_deep_and(kDepth)));

  // Pattern expansion splits a deep `where` and rebuilds the root conjuncts.
  LogicalPlan m = pattern_match(scan(), one_step_pattern(), left_deep_and(kDepth, true));
  LogicalPlan out = Optimizer::default_optimizer().run(std::move(m));
  const auto& match = std::get<P::PatternMatch>(out.node);
  ASSERT_TRUE(match.where.has_value());
  EXPECT_EQ(split_conjuncts(*match.where).size(), static_cast<std::size_t>(kDepth / 2));
  const auto& filter = std::get<P::FilterNodes>(match.input->node);
  EXPECT_EQ(split_conjuncts(filter.predicate).size(), static_cast<std::size_t>(kDepth / 2));
}

TEST(QueryDeepTrees, DeepPlans) {
  const Optimizer all({true, true, true, true, true, true, true});

  // 100 000 node filters: each stays a filter of its own (not printed: the plan text
  // of a chain this deep is quadratic in its depth).
  LogicalPlan filters = scan();
  for (int i = 0; i < kDepth; ++i) filters = filter_nodes(std::move(filters), col_gt("c", i));
  LogicalPlan filters_copy = filters.clone();
  const LogicalPlan stacked = all.run(std::move(filters));
  std::size_t filter_count = 0;
  const LogicalPlan* below = &stacked;
  for (; below->is<P::FilterNodes>(); below = below->input()) ++filter_count;
  EXPECT_EQ(filter_count, static_cast<std::size_t>(kDepth));
  EXPECT_TRUE(below->is<P::Scan>());
  EXPECT_EQ(filters_copy.kind_name(), "FilterNodes");  // the copy was not consumed

  // 100 000 stacked limits collapse into one; 100 000 projections into one.
  LogicalPlan limits = sort(filter_nodes(scan(), col_gt("a", 1)), "a");
  for (int i = 0; i < kDepth; ++i) limits = limit(std::move(limits), static_cast<std::uint64_t>(kDepth - i));
  EXPECT_EQ(format_plan(all.run(std::move(limits))),
            format_plan(limit(hint(sort(filter_nodes(scan(), col_gt("a", 1)), "a"), H::TopK{1}), 1)));

  LogicalPlan projections = scan();
  for (int i = 0; i < kDepth; ++i) projections = project_nodes(std::move(projections), {"a", "b"});
  const std::string collapsed = format_plan(all.run(std::move(projections)));
  EXPECT_EQ(collapsed,
            "ProjectNodes([\"a\", \"b\"])\n  Scan(GraphFrame, node_columns=[\"_id\", \"_label\", \"a\", \"b\"], "
            "edge_columns=all)");

  // 100 000 expansions: every pass rebuilds the chain; partition-parallel doubles it.
  LogicalPlan expansions = scan();
  for (int i = 0; i < kDepth; ++i) expansions = expand(std::move(expansions));
  LogicalPlan annotated = all.run(expansions.clone());
  std::size_t nodes = 0;
  for (const LogicalPlan* q = &annotated; q != nullptr; q = q->input()) ++nodes;
  EXPECT_EQ(nodes, static_cast<std::size_t>(2 * kDepth + 1));
}

}  // namespace
}  // namespace vormid
