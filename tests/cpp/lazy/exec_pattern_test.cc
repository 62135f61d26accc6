// Pattern matching: steps and candidates, optional steps, variable hops, where
// clauses, alias kinds, and the exact types of the output columns.
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "exec_fixtures.hpp"
#include "lazy/executor/pattern.hpp"

namespace vormid {
namespace {

using namespace exectest;
using Strs = std::vector<std::string>;

// Arguments come in the order from, to, edge, direction, type, and are reordered into
// PatternStep's own field order. With the defaults, a step has no edge alias, walks outgoing edges
// and accepts any edge type.
PatternStep step(std::string from, std::string to, std::optional<std::string> edge = std::nullopt,
                 Direction d = Direction::Out, EdgeTypeSpec t = EdgeTypeSpec::any()) {
  return PatternStep{std::move(from), std::move(edge), std::move(t), d, std::move(to)};
}

// With no constraints given, one default PatternStepConstraint is filled in per step, so steps and
// constraints line up. A non-empty list is passed through unchanged, even if its length differs
// from the steps.
Pattern pattern(std::vector<PatternStep> steps, std::vector<PatternStepConstraint> cs = {},
                PatternNodeConstraints labels = {}) {
  if (cs.empty()) cs.assign(steps.size(), PatternStepConstraint{});
  return Pattern::with_constraints(std::move(steps), std::move(labels), std::move(cs));
}

// Every node of the graph is a start candidate, and a null `where` means no predicate.
std::shared_ptr<arrow::RecordBatch> match(const GraphFrame& g, const Pattern& p,
                                          const Expr* where = nullptr) {
  return execute_pattern_match(g, g.nodes(), p, where);
}

// a->b and b->c are K edges and c->a is an L edge, so a, b and c form a directed triangle.
// "lonely" has no edges at all. Only b carries label Q, and c has no labels. Both tables have a
// `since` column with different values (1..4 on nodes, 10..30 on edges), so a read through the
// wrong table would show.
GraphFrame people() {
  auto nodes = NodeFrame::from_record_batch(testing::batch_of(
      {{"_id", arr(arrow::utf8(), R"(["a", "b", "c", "lonely"])")},
       {"_label", arr(arrow::list(arrow::utf8()), R"([["P"], ["P", "Q"], [], ["P"]])")},
       {"name", arr(arrow::utf8(), R"(["Ann", "Bob", "Cy", "Lo"])")},
       {"since", arr(arrow::int64(), "[1, 2, 3, 4]")}}));
  auto edges = testing::edges_of({E{"a", "b", "K"}, E{"b", "c", "K"}, E{"c", "a", "L"}},
                                 {{"since", arr(arrow::int64(), "[10, 20, 30]")}});
  return graph_of(nodes, edges);
}

TEST(ExecPattern, ColumnsComeFromEachAliasOwnTable) {
  GraphFrame g = people();
  auto rows = match(g, pattern({step("x", "y", "e", Direction::Out, EdgeTypeSpec::single("K"))}));
  // The columns come out alias by alias in step order: x's node columns, then e's edge columns
  // including the four reserved ones, then y's node columns.
  EXPECT_EQ(names(*rows), (Strs{"x._id", "x._label", "x.name", "x.since", "e._src", "e._dst", "e._type",
                                "e._direction", "e.since", "y._id", "y._label", "y.name", "y.since"}));
  // Only the two K edges a->b and b->c survive the type filter, so there are two rows with x = a,
  // b.
  EXPECT_EQ(column_cells(*rows, "x._id"), (Strs{"a", "b"}));
  EXPECT_EQ(column_cells(*rows, "y.name"), (Strs{"Bob", "Cy"}));
  // `since` exists on both tables: each alias reads its own kind's table.
  EXPECT_EQ(column_cells(*rows, "x.since"), (Strs{"1", "2"}));
  EXPECT_EQ(column_cells(*rows, "e.since"), (Strs{"10", "20"}));
  const Expr w = gt(pattern_col("e", "since"), pattern_col("x", "since"));
  // Each edge's `since` beats its source's: 10 > 1, 20 > 2 and 30 > 3, so all three edges pass.
  EXPECT_EQ(match(g, pattern({step("x", "y", "e")}), &w)->num_rows(), 3);
  // `name` exists only on the node table, so reading it through the edge alias `e` must fail.
  const Expr missing = gt(pattern_col("e", "name"), int_lit(0));
  expect_gf_error([&] { match(g, pattern({step("x", "y", "e")}), &missing); },
                  ErrorKind::ColumnNotFound, "column not found: name");
}

TEST(ExecPattern, OutputTypesAreTheSourceTypes) {
  // `_label` with a non-nullable child named "element": kept exactly in the output.
  auto elem = arrow::list(arrow::field("element", arrow::utf8(), false));
  auto schema = arrow::schema({arrow::field("_id", arrow::utf8(), false),
                               arrow::field("_label", elem, false),
                               arrow::field("small", arrow::int8())});
  auto nodes = NodeFrame::from_record_batch(arrow::RecordBatch::Make(
      schema, 2,
      {arr(arrow::utf8(), R"(["a", "b"])"), arr(elem, R"([["P"], []])"), arr(arrow::int8(), "[-1, 7]")}));
  GraphFrame g = graph_of(nodes, testing::edges_of({E{"a", "b"}}));
  // The fields are optional, min_hops and max_hops (see the Failures messages): an optional single
  // hop.
  PatternStepConstraint opt{true, 1, 1};
  auto rows = match(g, pattern({step("x", "y")}, {opt}));
  ASSERT_EQ(rows->num_rows(), 2);  // b has no out edge: an optional row with nulls
  EXPECT_TRUE(rows->ValidateFull().ok());
  auto field = [&](const std::string& n) { return rows->schema()->GetFieldByName(n); };
  EXPECT_TRUE(field("x._label")->type()->Equals(*elem, true));
  EXPECT_FALSE(field("x._label")->nullable());
  EXPECT_TRUE(field("y._label")->type()->Equals(*elem, true));
  EXPECT_TRUE(field("y._label")->nullable());  // the optional row holds no node
  EXPECT_TRUE(field("y._id")->nullable());
  EXPECT_EQ(column_cells(*rows, "y._id"), (Strs{"b", "null"}));
  EXPECT_EQ(column_cells(*rows, "x._label"), (Strs{"[P]", "[]"}));
  EXPECT_EQ(column_cells(*rows, "x.small"), (Strs{"-1", "7"}));
  EXPECT_TRUE(field("x.small")->type()->Equals(*arrow::int8()));

  // Zero matches: every column, nullable only where the source is.
  const Expr none = bool_lit(false);
  // A constant false predicate drops every row, which leaves only the schema to check.
  auto empty = match(g, pattern({step("x", "y")}), &none);
  EXPECT_EQ(empty->num_rows(), 0);
  // This pattern has no optional step and `_id` is non-nullable in the source, so y._id stays
  // non-nullable.
  EXPECT_FALSE(empty->schema()->GetFieldByName("y._id")->nullable());

  // A column type the builder cannot make fails even without matches.
  GraphFrame g32 = graph_of(testing::nodes_of({"a"}, {{"n", arr(arrow::int32(), "[1]")}}),
                            testing::edges_of({}));
  // The graph has a single node and no edges, so this fails on the Int32 column `n` before any
  // matching could happen.
  expect_gf_error([&] { match(g32, pattern({step("x", "y")})); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: aggregation result type Int32 is not implemented yet");
}

TEST(ExecPattern, StepsCandidatesAndOptionalFallbacks) {
  GraphFrame g = people();
  auto count = [&](const Pattern& p) { return match(g, p)->num_rows(); };
  // Direction::None matches no edge, so the pattern has no rows.
  EXPECT_EQ(count(pattern({step("x", "y", std::nullopt, Direction::None)})), 0);
  // An empty set of edge types also matches nothing.
  EXPECT_EQ(count(pattern({step("x", "y", std::nullopt, Direction::Out, EdgeTypeSpec::multiple({}))})), 0);
  // Each of the three edges is walked once from either end, which gives 3 * 2 = 6 rows; lonely
  // contributes none.
  EXPECT_EQ(count(pattern({step("x", "y", std::nullopt, Direction::Both)})), 6);
  // A cycle back to the root keeps only candidates that reach the bound node.
  auto tri = match(g, pattern({step("x", "y"), step("y", "z"), step("z", "x")}));
  // Each of a, b and c closes the triangle a->b->c->a as a start, so there is one row per root.
  EXPECT_EQ(column_cells(*tri, "x._id"), (Strs{"a", "b", "c"}));
  // An optional step back to a bound alias that finds nothing drops the row.
  PatternStepConstraint opt{true, 1, 1};
  // This is the same default that pattern() fills in for unconstrained steps.
  PatternStepConstraint one{};
  // No edge runs back: a->b would need b->a, b->c would need c->b, and c->a would need a->c.
  EXPECT_EQ(count(pattern({step("x", "y"), step("y", "x")}, {one, opt})), 0);
  // A frontier node without any edge yields no row, even with optional steps.
  auto rows = match(g, pattern({step("x", "y")}, {opt}));
  EXPECT_EQ(column_cells(*rows, "x._id"), (Strs{"a", "b", "c"}));
  // Labels.
  PatternNodeConstraints labels{{"y", PatternNodeConstraint{"Q"}}};
  // Of a's, b's and c's out-neighbours, only b has label Q, and only the edge a->b reaches it.
  EXPECT_EQ(column_cells(*match(g, pattern({step("x", "y")}, {}, labels)), "x._id"), (Strs{"a"}));
  // A where over a missing optional alias compares Null: false, no error.
  GraphFrame g2 = graph_of(testing::nodes_of({"a", "b"}, {{"n", arr(arrow::int64(), "[1, 2]")}}),
                           testing::edges_of({E{"a", "b"}}));
  const Expr w = gt(pattern_col("y", "n"), int_lit(0));
  // The rows are (a, b) and b's optional row with y missing. For the first row 2 > 0 holds; for
  // the second, Null > 0 is false.
  EXPECT_EQ(column_cells(*match(g2, pattern({step("x", "y")}, {opt}), &w), "x._id"), (Strs{"a"}));
}

TEST(ExecPattern, VariableHops) {
  GraphFrame tri = graph_of(testing::nodes_of({"a", "b", "c"}),
                            testing::edges_of({E{"a", "b"}, E{"b", "c"}, E{"c", "a"}}));
  // The walk starts from only the first node row, a. Each pair {lo, hi} is a required step with
  // that hop range.
  auto run = [&](std::uint32_t lo, std::uint32_t hi) {
    return column_cells(*execute_pattern_match(tri, tri.nodes().slice(0, 1),
                                               pattern({step("x", "y")}, {{false, lo, hi}}), nullptr),
                        "y._id");
  };
  // a->b->c takes two hops; a third hop would land back on a.
  EXPECT_EQ(run(2, 2), (Strs{"c"}));  // the start is never reached again
  // b is one hop away and c two. Longer walks within five hops revisit a, b and c, yet a is absent
  // and b and c are each listed once.
  EXPECT_EQ(run(1, 5), (Strs{"b", "c"}));

  // A chain far longer than any recursion could follow.
  const int n = 100000;
  std::vector<std::string> names;
  std::vector<E> edges;
  for (int i = 0; i < n; ++i) names.push_back("n" + std::to_string(i));
  for (int i = 0; i + 1 < n; ++i) edges.push_back(E{names[i], names[i + 1]});
  // The chain is n0->n1->...->n99999, a single path.
  GraphFrame chain = graph_of(testing::nodes_of(names), testing::edges_of(edges));
  // From n0, every other node is reachable within the huge hop bound: 99999 candidates.
  auto c = variable_hop_pattern_candidates(chain.edges(), *chain.edges().node_row_idx("n0"),
                                           step("x", "y"), 1, 3000000);
  EXPECT_EQ(c.size(), static_cast<std::size_t>(n - 1));
  // A minimum of n-1 = 99999 hops keeps only the chain's last node. The maximum lies far beyond
  // the chain's length.
  auto far = execute_pattern_match(chain, chain.nodes().slice(0, 1),
                                   pattern({step("x", "y")}, {{false, n - 1, 4000000}}), nullptr);
  EXPECT_EQ(column_cells(*far, "y._id"), (Strs{names.back()}));
}

TEST(ExecPattern, Failures) {
  GraphFrame g = people();
  auto fails = [&](const Pattern& p, const Expr* where, ErrorKind k, const std::string& text) {
    expect_gf_error([&] { match(g, p, where); }, k, text);
  };
  // With no steps, pattern() leaves the constraint list empty as well.
  fails(pattern({}), nullptr, ErrorKind::InvalidConfig,
        "invalid config: PatternMatch requires at least one step");
  fails(pattern({step("x", "y")}, {{false, 0, 1}}), nullptr, ErrorKind::InvalidConfig,
        "invalid config: pattern step 0 must use min_hops >= 1");
  fails(pattern({step("x", "y"), step("y", "z")}, {{}, {false, 3, 2}}), nullptr,
        ErrorKind::InvalidConfig, "invalid config: pattern step 1 has max_hops 2 smaller than min_hops 3");
  fails(pattern({step("x", "y", "e")}, {{false, 1, 2}}), nullptr, ErrorKind::UnsupportedOperation,
        "unsupported operation: pattern step 0 cannot bind an edge alias across multi-hop traversal");
  // `q` appears only as the source of the second step and no earlier step binds it.
  fails(pattern({step("x", "y"), step("q", "z")}), nullptr, ErrorKind::InvalidConfig,
        "invalid config: pattern step requires alias 'q' to be bound before execution");
  // `x` is the start node and also names the step's edge.
  fails(pattern({step("x", "y", "x")}), nullptr, ErrorKind::InvalidConfig,
        "invalid config: pattern alias 'x' is used as both Node and Edge");
  // col() is a plain column reference; where clauses accept only pattern_col(alias, column).
  const Expr plain = col("name");
  fails(pattern({step("x", "y")}), &plain, ErrorKind::UnsupportedOperation,
        "unsupported operation: plain column reference 'name' is not supported in PatternMatch where clauses");
  const Expr unbound = eq(pattern_col("q", "name"), null_lit());
  fails(pattern({step("x", "y")}), &unbound, ErrorKind::InvalidConfig,
        "invalid config: pattern predicate requires alias 'q' to be bound");
  // The error shows the first row's value, x = a with name "Ann", so evaluation stops at the first
  // non-bool result.
  const Expr not_bool = pattern_col("x", "name");
  fails(pattern({step("x", "y")}), &not_bool, ErrorKind::TypeMismatch,
        "type mismatch: pattern where predicate must evaluate to bool, got String(\"Ann\")");
}

}  // namespace
}  // namespace vormid
