// The lazy graph frame: builders, explain with and without a graph, the refusals of
// collect without a graph, and the result checks of the collect operations.
#include <memory>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "../core/frame_fixtures.hpp"
#include "../core/query_fixtures.hpp"
#include "core/frame/graph_frame.hpp"
#include "lazy/executor/execute.hpp"
#include "lazy/lazy_graph_frame.hpp"

namespace vormid {
namespace {

using qtest::col_gt;
using qtest::expect_gf_error;
using qtest::KeyedConnector;

// The explain text of an untouched scan over a graph, with both column lists unset.
constexpr const char* kScanAll = "Scan(GraphFrame, node_columns=all, edge_columns=all)";

// Ages 10, 40 and 50 over the chain a -> b -> c, so an age filter above 30 keeps b and c.
GraphFrame small_graph() {
  using testing::E;
  return GraphFrame::create(
      testing::nodes_of({"a", "b", "c"}, {{"age", testing::arr(arrow::int64(), "[10, 40, 50]")}}),
      testing::edges_of({E{"a", "b"}, E{"b", "c"}}));
}

// A frame over a database-like source: no graph.
LazyGraphFrame frame_without_graph() {
  // Both column lists are left unset and the graph pointer is null, so explain works but every
  // collect refuses.
  return LazyGraphFrame(LogicalPlan::Scan{std::make_shared<KeyedConnector>("neo4j://x"), std::nullopt, std::nullopt},
                        nullptr);
}

// from_graph keeps one GraphFrame behind a pointer, and frames built from a copy keep that same
// pointer.
TEST(LazyGraphFrame, FromGraphSharesOneCopyOfTheGraph) {
  GraphFrame g = small_graph();
  LazyGraphFrame f = LazyGraphFrame::from_graph(g);
  ASSERT_NE(f.graph, nullptr);
  EXPECT_EQ(f.graph->node_count(), 3u);
  EXPECT_EQ(f.graph->edge_count(), 2u);
  // Compares batch pointers, so this checks identity, not equal contents.
  EXPECT_EQ(f.graph->nodes().batch(), g.nodes().batch());  // arrays shared, not copied
  const auto* scan = f.plan.as<LogicalPlan::Scan>();
  ASSERT_NE(scan, nullptr);
  // A graph is read through an in-memory connector.
  EXPECT_EQ(scan->source->debug(), "InMemoryConnector");
  EXPECT_EQ(f.explain(), kScanAll);

  // The builders run on a copy, so f's own plan must stay as it was.
  LazyGraphFrame derived = LazyGraphFrame(f).filter_nodes(col_gt("age", 30)).limit(2);
  EXPECT_EQ(derived.graph.get(), f.graph.get());
  EXPECT_EQ(f.explain(), kScanAll);  // the frame the copy came from is unchanged
}

// Each builder wraps the current plan in a new node whose input is the old plan, so walking
// input() from the top lists the builders in reverse order and ends at Scan.
TEST(LazyGraphFrame, EveryBuilderAddsItsNode) {
  LazyGraphFrame f = LazyGraphFrame::from_graph(small_graph());
  LazyGraphFrame built =
      std::move(f)
          .filter_edges(col_gt("w", 1))
          .select_edges({"w"})
          .filter_nodes(col_gt("age", 30))
          .select_nodes({})
          .expand(EdgeTypeSpec::single("T"), 0, Direction::Both)
          .aggregate_neighbors("T", AggExpr::count())
          .match_pattern(qtest::one_step_pattern(), std::nullopt)
          .sort("age", true)
          .limit(0);
  std::vector<std::string> kinds;
  // input() returns null at the Scan, which ends the walk.
  for (const LogicalPlan* p = &built.plan; p != nullptr; p = p->input()) kinds.emplace_back(p->kind_name());
  EXPECT_EQ(kinds, (std::vector<std::string>{"Limit", "Sort", "PatternMatch", "AggregateNeighbors", "Expand",
                                             "ProjectNodes", "FilterNodes", "ProjectEdges", "FilterEdges",
                                             "Scan"}));
  // Four input() steps from Limit pass Sort, PatternMatch and AggregateNeighbors and reach Expand.
  const auto& expand = std::get<LogicalPlan::Expand>(built.plan.input()->input()->input()->input()->node);
  // A hop count of 0 is kept as given, and the expansion carries no pre-filter.
  EXPECT_EQ(expand.hops, 0u);
  EXPECT_FALSE(expand.pre_filter.has_value());
}

TEST(LazyGraphFrame, ExplainShowsTheDefaultPasses) {
  LazyGraphFrame f = LazyGraphFrame::from_graph(small_graph()).expand(EdgeTypeSpec::any(), 2, Direction::Out)
                         .filter_nodes(col_gt("age", 30))
                         .select_nodes({"age"});
  // explain prints the optimized plan, two spaces deeper per level: the Scan's node columns are
  // narrowed to the projected "age" plus "_id" and "_label", while the frame's own plan still
  // starts with ProjectNodes.
  const std::string text = f.explain();
  EXPECT_EQ(text,
            "ProjectNodes([\"age\"])\n"
            "  FilterNodes(BinaryOp { left: Col { name: \"age\" }, op: Gt, right: Literal { value: Int(30) } })\n"
            "    Expand(edge_type=Any, hops=2, direction=Out, pre_filter=None)\n"
            "      Scan(GraphFrame, node_columns=[\"_id\", \"_label\", \"age\"], edge_columns=all)");
  // explain neither consumes nor alters the frame.
  EXPECT_EQ(f.explain(), text);  // again: same text, frame still usable
  EXPECT_EQ(f.plan.kind_name(), "ProjectNodes");
  // explain is exactly format_plan of optimized_plan.
  EXPECT_EQ(format_plan(f.optimized_plan()), text);
}

TEST(LazyGraphFrame, ExplainWithoutGraph) {
  // No graph is needed for explain; the plan has no projection, so the scan lists stay "all".
  LazyGraphFrame f = frame_without_graph().filter_nodes(col_gt("age", 30)).limit(5);
  EXPECT_EQ(f.explain(),
            "Limit(5)\n  FilterNodes(BinaryOp { left: Col { name: \"age\" }, op: Gt, right: Literal { value: "
            "Int(30) } })\n    Scan(GraphFrame, node_columns=all, edge_columns=all)");
}

TEST(LazyGraphFrame, CollectWithoutGraphNamesTheOperation) {
  // Each collect variant names itself; collect_with_options reports as collect.
  const std::string tail = " requires physical planning/execution, which is not implemented yet";
  expect_gf_error([] { frame_without_graph().collect(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: collect" + tail);
  expect_gf_error([] { frame_without_graph().collect_nodes(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: collect_nodes" + tail);
  expect_gf_error([] { frame_without_graph().collect_edges(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: collect_edges" + tail);
  expect_gf_error([] { frame_without_graph().collect_pattern_rows(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: collect_pattern_rows" + tail);
  expect_gf_error([] { frame_without_graph().collect_with_options(OptimizerOptions::none()); },
                  ErrorKind::UnsupportedOperation, "unsupported operation: collect" + tail);
}

TEST(LazyGraphFrame, CollectChecksTheResultDomain) {
  const GraphFrame g = small_graph();
  const LazyGraphFrame base = LazyGraphFrame::from_graph(g);

  // A plain scan collects back the whole graph, nodes in their original order.
  GraphFrame whole = LazyGraphFrame(base).collect();
  EXPECT_EQ(testing::ids_of(whole.nodes()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(whole.edge_count(), 2u);

  // A node filter turns the graph into a node table.
  const LazyGraphFrame filtered = LazyGraphFrame(base).filter_nodes(col_gt("age", 30));
  // A node filter makes the plan node-domain, which collect refuses.
  expect_gf_error([&] { LazyGraphFrame(filtered).collect(); }, ErrorKind::DomainMismatch,
                  "domain mismatch: collect() requires a graph-domain plan; use collect_nodes() or "
                  "collect_edges() for tabular domains");
  // Ages 40 and 50 pass the filter.
  EXPECT_EQ(testing::ids_of(LazyGraphFrame(filtered).collect_nodes()), (std::vector<std::string>{"b", "c"}));
  expect_gf_error([&] { LazyGraphFrame(filtered).collect_edges(); }, ErrorKind::DomainMismatch,
                  "domain mismatch: collect_edges() cannot materialize a node-domain or pattern-row plan");

  // Expansion turns its start nodes back into a graph.
  GraphFrame expanded = LazyGraphFrame(filtered).expand(EdgeTypeSpec::any(), 1, Direction::Out).collect();
  // Starting from b and c, one outgoing hop only reaches c from b, so the graph holds the two
  // start nodes b and c.
  EXPECT_EQ(expanded.node_count(), 2u);

  // A graph-domain plan gives its tables to collect_nodes and collect_edges.
  EXPECT_EQ(LazyGraphFrame(base).collect_nodes().num_rows(), 3u);
  // The same base plan yields both tables: three node rows and two edge rows.
  EXPECT_EQ(LazyGraphFrame(base).collect_edges().num_rows(), 2u);
  // A graph-domain plan is not pattern rows.
  expect_gf_error([&] { LazyGraphFrame(base).collect_pattern_rows(); }, ErrorKind::DomainMismatch,
                  "domain mismatch: collect_pattern_rows() requires a pattern-row domain plan");

  // An execution failure is reported as it is by every collect, never as a mismatch.
  const LazyGraphFrame broken = LazyGraphFrame(base).filter_nodes(col_gt("nope", 1));
  // "nope" is no column of the graph. Each collect below reports ColumnNotFound, never
  // DomainMismatch.
  const std::string missing = "column not found: nope";
  expect_gf_error([&] { LazyGraphFrame(broken).collect(); }, ErrorKind::ColumnNotFound, missing);
  expect_gf_error([&] { LazyGraphFrame(broken).collect_nodes(); }, ErrorKind::ColumnNotFound, missing);
  expect_gf_error([&] { LazyGraphFrame(broken).collect_edges(); }, ErrorKind::ColumnNotFound, missing);
  expect_gf_error([&] { LazyGraphFrame(broken).collect_pattern_rows(); }, ErrorKind::ColumnNotFound, missing);
}

// What a collect returns, as text: the node ids and edge pairs of a graph, the ids of a
// node table, or the error's text.
template <class Collect>
std::string outcome(Collect&& collect) {
  // Only GFError is caught, and only its text is kept, without the kind.
  try {
    return collect();
  } catch (const GFError& e) {
    return "error: " + e.text();
  }
}

// Ids and src>dst pairs in table order, so a change of row order shows up as a different string.
std::string describe(const GraphFrame& g) {
  std::string out = "nodes:";
  for (const auto& id : testing::ids_of(g.nodes())) out += " " + id;
  out += " edges:";
  for (const auto& [s, d] : testing::pairs_of(g.edges())) out += " " + s + ">" + d;
  return out;
}

// A node table rendered by its ids in row order.
std::string describe(const NodeFrame& n) {
  std::string out = "rows:";
  for (const auto& id : testing::ids_of(n)) out += " " + id;
  return out;
}

TEST(LazyGraphFrame, EarlyTerminationNeverChangesAResult) {
  using testing::E;
  // Ages hold a tie at 30 and a null, scores two NaNs, so sort keys meet ties, nulls and NaN.
  const GraphFrame g = GraphFrame::create(
      testing::nodes_of({"a", "b", "c", "d", "e", "f"},
                        {{"age", testing::arr(arrow::int64(), "[30, 10, 30, null, 20, 30]")},
                         {"score", testing::arr(arrow::float64(), "[1.0, NaN, 2.0, 0.5, NaN, 1.0]")}}),
      testing::edges_of({E{"a", "b"}, E{"b", "c"}, E{"c", "d"}, E{"d", "e"}, E{"e", "f"}, E{"a", "c"},
                         E{"f", "a"}}));
  const LazyGraphFrame base = LazyGraphFrame::from_graph(g);
  // 1 = 1 holds on every row, so the filter keeps the whole table but makes the plan node-domain.
  const Expr all = qtest::eq(qtest::int_lit(1), qtest::int_lit(1));
  OptimizerOptions early = OptimizerOptions::defaults();
  // The default passes plus early termination.
  early.early_termination = true;

  // The plans mix ascending and descending keys, limit 0, stacked limits, a sort on a missing
  // column with limits 0 and 2, and a sort with no filter; whether each gives rows or an error
  // must not change.
  const std::vector<LazyGraphFrame> node_plans = {
      LazyGraphFrame(base).filter_nodes(all).sort("age", false).limit(3),
      LazyGraphFrame(base).filter_nodes(all).sort("age", true).limit(2),
      LazyGraphFrame(base).filter_nodes(all).sort("score", false).limit(4),
      LazyGraphFrame(base).filter_nodes(all).sort("score", true).limit(1).limit(5),
      LazyGraphFrame(base).filter_nodes(all).sort("_label", false).limit(2),
      LazyGraphFrame(base).filter_nodes(all).sort("age", false).limit(0),
      LazyGraphFrame(base).filter_nodes(all).sort("nope", false).limit(0),
      LazyGraphFrame(base).filter_nodes(all).sort("nope", false).limit(2),
      LazyGraphFrame(base).sort("age", false).limit(2),
  };
  for (const auto& f : node_plans) {
    // Each run gets its own copy, since collecting consumes the frame it is called on.
    const std::string plain = outcome([&] { return describe(LazyGraphFrame(f).collect_nodes()); });
    const std::string hinted =
        outcome([&] { return describe(LazyGraphFrame(f).collect_nodes_with_options(early)); });
    EXPECT_EQ(hinted, plain) << format_plan(f.plan);
  }

  for (bool descending : {false, true}) {
    // Destinations b, c, d, e, f, c, a contain a tie at c, so the first three rows depend on how
    // ties are kept.
    const LazyGraphFrame f = LazyGraphFrame(base).filter_edges(all).sort("_dst", descending).limit(3);
    auto run = [&](OptimizerOptions o) {
      return outcome([&] {
        std::string out;
        for (const auto& [s, d] : testing::pairs_of(LazyGraphFrame(f).collect_edges_with_options(o))) {
          out += " " + s + ">" + d;
        }
        return out;
      });
    };
    EXPECT_EQ(run(early), run(OptimizerOptions::defaults())) << format_plan(f.plan);
  }

  // One pattern row, compared by count only.
  const LazyGraphFrame rows = LazyGraphFrame(base).match_pattern(qtest::one_step_pattern(), std::nullopt).limit(1);
  EXPECT_EQ(outcome([&] { return std::to_string(LazyGraphFrame(rows).collect_pattern_rows_with_options(early)->num_rows()); }),
            outcome([&] { return std::to_string(LazyGraphFrame(rows).collect_pattern_rows()->num_rows()); }));

  const std::vector<LazyGraphFrame> graph_plans = {
      LazyGraphFrame(base).filter_nodes(qtest::eq(col("_id"), qtest::str_lit("a"))).expand(EdgeTypeSpec::any(), 3, Direction::Out).limit(2),
      // From f (the last row), a search stopped at two nodes keeps f and a; the limit
      // over the full search keeps the first two node rows, a and b.
      LazyGraphFrame(base).filter_nodes(qtest::eq(col("_id"), qtest::str_lit("f"))).expand(EdgeTypeSpec::any(), 2, Direction::Out).limit(2),
      LazyGraphFrame(base).expand(EdgeTypeSpec::any(), 1, Direction::Both).limit(3).limit(4),
      LazyGraphFrame(base).limit(4).limit(2),
  };
  // Each graph plan must give the same nodes, edges and order with and without early termination.
  for (const auto& f : graph_plans) {
    const std::string plain = outcome([&] { return describe(LazyGraphFrame(f).collect()); });
    const std::string hinted = outcome([&] { return describe(LazyGraphFrame(f).collect_with_options(early)); });
    EXPECT_EQ(hinted, plain) << format_plan(f.plan);
  }
}

// Every collect of a plan, as text: a graph, its node table and its edge table with
// their column names (or the error each one gives).
std::string all_outcomes(const LazyGraphFrame& f, OptimizerOptions o) {
  // Column names inside brackets, so a projection that changes names or their order changes the
  // string.
  auto columns = [](const std::vector<std::string>& names) {
    std::string out = " [";
    for (const auto& n : names) out += " " + n;
    return out + " ]";
  };
  // Each collect runs on its own copy, so a failure of one is recorded next to the others.
  const std::string graph = outcome([&] { return describe(LazyGraphFrame(f).collect_with_options(o)); });
  const std::string nodes = outcome([&] {
    NodeFrame n = LazyGraphFrame(f).collect_nodes_with_options(o);
    return describe(n) + columns(n.column_names());
  });
  const std::string edges = outcome([&] {
    EdgeFrame e = LazyGraphFrame(f).collect_edges_with_options(o);
    std::string out = "pairs:";
    for (const auto& [s, d] : testing::pairs_of(e)) out += " " + s + ">" + d;
    return out + columns(e.column_names());
  });
  // All three results in one string, so one comparison checks every collect.
  return "collect: " + graph + "\ncollect_nodes: " + nodes + "\ncollect_edges: " + edges;
}

TEST(LazyGraphFrame, DefaultPassesNeverChangeAResult) {
  using testing::E;
  // a -> b, a -> c -> d; x is null on a, and c (x = 3) is the only way to d.
  const GraphFrame g = GraphFrame::create(
      testing::nodes_of({"a", "b", "c", "d"}, {{"x", testing::arr(arrow::int64(), "[null, 6, 3, 8]")}}),
      testing::edges_of({E{"a", "b"}, E{"a", "c"}, E{"c", "d"}},
                        {{"w", testing::arr(arrow::float64(), "[1.0, 2.0, 3.0]")}}));
  const LazyGraphFrame base = LazyGraphFrame::from_graph(g);
  // a (x null) fails this and b, c, d pass; comparing with null raises no error.
  const Expr x_not_null = binary(col("x"), BinaryOp::NotEq, lit(ScalarValue::null()));
  // 2x is 12, 6 and 16 for b, c, d, so only b and d pass, and on a the product would fail.
  const Expr twice_x_gt_10 = qtest::gt(binary(col("x"), BinaryOp::Mul, qtest::int_lit(2)), qtest::int_lit(10));
  // Selects the single start node a.
  const Expr is_a = qtest::eq(col("_id"), qtest::str_lit("a"));

  const std::vector<LazyGraphFrame> plans = {
      // The upper filter only sees the rows the lower one keeps (x * 2 fails on null).
      LazyGraphFrame(base).filter_nodes(x_not_null).filter_nodes(twice_x_gt_10),
      LazyGraphFrame(base).select_nodes({"x"}).filter_nodes(x_not_null).filter_nodes(twice_x_gt_10),
      LazyGraphFrame(base).filter_nodes(x_not_null).select_nodes({"x"}).filter_nodes(twice_x_gt_10),
      LazyGraphFrame(base).filter_edges(col_gt("w", 1)).filter_edges(qtest::lt(col("w"), qtest::int_lit(3))),
      // A node filter over an expansion tests every node of the expanded graph, start
      // nodes included, and yields a node table.
      LazyGraphFrame(base).expand(EdgeTypeSpec::any(), 2, Direction::Out).filter_nodes(col_gt("x", 5)),
      LazyGraphFrame(base).filter_nodes(is_a).expand(EdgeTypeSpec::any(), 2, Direction::Out).filter_nodes(col_gt("x", 5)),
      LazyGraphFrame(base).filter_nodes(is_a).expand(EdgeTypeSpec::any(), 2, Direction::Out)
          .filter_nodes(col_gt("x", 5)).filter_nodes(col_gt("x", 7)),
      // Stacked projections: a name either list lacks, and the order of missing names.
      LazyGraphFrame(base).select_nodes({"x"}).select_nodes({"nope"}),
      LazyGraphFrame(base).select_nodes({"x", "nope"}).select_nodes({"x"}),
      LazyGraphFrame(base).select_nodes({"p", "q"}).select_nodes({"q", "p"}),
      LazyGraphFrame(base).select_nodes({"x"}).select_nodes({"x"}),
      LazyGraphFrame(base).select_nodes({"x", "_id"}).select_nodes({"_label", "x", "x"}),
      LazyGraphFrame(base).select_nodes({"_id"}).select_nodes({"x"}),
      LazyGraphFrame(base).select_edges({"w"}).select_edges({"nope"}),
      LazyGraphFrame(base).select_edges({"w", "nope"}).select_edges({"w"}),
      LazyGraphFrame(base).select_edges({"w"}).select_edges({"_src", "w"}),
      // A rewrite that stays: a filter moving below a projection.
      LazyGraphFrame(base).select_nodes({"x"}).filter_nodes(col_gt("x", 5)),
      LazyGraphFrame(base).select_nodes({"x"}).filter_nodes(col_gt("nope", 5)),
  };
  // Every plan must give the same graph, node table and edge table, names included, with the
  // default passes as with none.
  for (const auto& f : plans) {
    EXPECT_EQ(all_outcomes(f, OptimizerOptions::defaults()), all_outcomes(f, OptimizerOptions::none()))
        << format_plan(f.plan);
  }
  // What the mended rewrites used to change, spelled out.
  EXPECT_EQ(outcome([&] { return describe(LazyGraphFrame(plans[0]).collect_nodes()); }), "rows: b d");
  // plans[0] keeps b and d as traced above. plans[5] starts at a, reaches b, c and d within two
  // hops, and x > 5 keeps b (6) and d (8).
  EXPECT_EQ(outcome([&] { return describe(LazyGraphFrame(plans[5]).collect_nodes()); }), "rows: b d");
  // plans[5] ends in a node filter, so collect refuses it.
  EXPECT_EQ(outcome([&] { return describe(LazyGraphFrame(plans[5]).collect()); }),
            "error: domain mismatch: collect() requires a graph-domain plan; use collect_nodes() or "
            "collect_edges() for tabular domains");
  // plans[7]: the upper projection asks for a missing column.
  EXPECT_EQ(outcome([&] { return describe(LazyGraphFrame(plans[7]).collect_nodes()); }),
            "error: column not found: nope");
  // plans[8]: the lower projection's missing "nope" fails, though the upper drops it.
  EXPECT_EQ(outcome([&] { return describe(LazyGraphFrame(plans[8]).collect_nodes()); }),
            "error: column not found: nope");
  // plans[9]: the error names p, the first missing name of the lower projection, not q, which the
  // upper lists first.
  EXPECT_EQ(outcome([&] { return describe(LazyGraphFrame(plans[9]).collect_nodes()); }),
            "error: column not found: p");

  // A where-condition about the root alias, moved under the match, must not see the
  // nodes a filter below it removed.
  const Pattern a_to_b = Pattern::with_constraints(
      {PatternStep{"a", std::nullopt, EdgeTypeSpec::any(), Direction::Out, "b"}},
      {{"a", PatternNodeConstraint{std::nullopt}}, {"b", PatternNodeConstraint{std::nullopt}}},
      {PatternStepConstraint{}});
  // The filter drops a, so only c -> d can match, and c gives 2 × 3 = 6, not above 10. Judged over
  // all nodes, a's null would make the product fail.
  const LazyGraphFrame rows = LazyGraphFrame(base).filter_nodes(x_not_null).match_pattern(
      a_to_b, qtest::gt(binary(pattern_col("a", "x"), BinaryOp::Mul, qtest::int_lit(2)), qtest::int_lit(10)));
  auto row_count = [&](OptimizerOptions o) {
    return outcome([&] { return std::to_string(LazyGraphFrame(rows).collect_pattern_rows_with_options(o)->num_rows()); });
  };
  // No row, and no error.
  EXPECT_EQ(row_count(OptimizerOptions::none()), "0");
  EXPECT_EQ(row_count(OptimizerOptions::defaults()), row_count(OptimizerOptions::none())) << format_plan(rows.plan);
}

// The four converters, tried directly on each kind of ExecutionValue.
TEST(LazyGraphFrame, ResultChecksOfTheCollectOperations) {
  GraphFrame g = small_graph();
  // An empty batch with no columns, used as pattern rows.
  auto rows = arrow::RecordBatch::Make(arrow::schema({}), 0, arrow::ArrayVector{});
  auto graph = [&] { return ExecutionValue(ExecutionValue::Graph{g}); };
  // A one-row node table: the first node only.
  auto nodes = [&] { return ExecutionValue(ExecutionValue::Nodes{g.nodes().slice(0, 1)}); };
  auto edges = [&] { return ExecutionValue(ExecutionValue::Edges{g.edges()}); };
  auto pattern_rows = [&] { return ExecutionValue(ExecutionValue::PatternRows{rows}); };

  const std::string collect_msg =
      "domain mismatch: collect() requires a graph-domain plan; use collect_nodes() or collect_edges() for "
      "tabular domains";
  const std::string nodes_msg = "domain mismatch: collect_nodes() cannot materialize an edge-domain or pattern-row plan";
  const std::string edges_msg = "domain mismatch: collect_edges() cannot materialize a node-domain or pattern-row plan";
  const std::string rows_msg = "domain mismatch: collect_pattern_rows() requires a pattern-row domain plan";

  EXPECT_EQ(graph_result(graph()).node_count(), 3u);
  // Only a graph passes graph_result.
  expect_gf_error([&] { graph_result(nodes()); }, ErrorKind::DomainMismatch, collect_msg);
  expect_gf_error([&] { graph_result(edges()); }, ErrorKind::DomainMismatch, collect_msg);
  expect_gf_error([&] { graph_result(pattern_rows()); }, ErrorKind::DomainMismatch, collect_msg);

  // A graph gives its three-row node table.
  EXPECT_EQ(nodes_result(graph()).num_rows(), 3u);  // a graph gives its node table
  EXPECT_EQ(nodes_result(nodes()).num_rows(), 1u);
  expect_gf_error([&] { nodes_result(edges()); }, ErrorKind::DomainMismatch, nodes_msg);
  expect_gf_error([&] { nodes_result(pattern_rows()); }, ErrorKind::DomainMismatch, nodes_msg);

  // A graph gives its two-row edge table.
  EXPECT_EQ(edges_result(graph()).num_rows(), 2u);  // a graph gives its edge table
  EXPECT_EQ(edges_result(edges()).num_rows(), 2u);
  expect_gf_error([&] { edges_result(nodes()); }, ErrorKind::DomainMismatch, edges_msg);
  expect_gf_error([&] { edges_result(pattern_rows()); }, ErrorKind::DomainMismatch, edges_msg);

  // The batch is handed back as the same pointer.
  EXPECT_EQ(pattern_rows_result(pattern_rows()), rows);
  expect_gf_error([&] { pattern_rows_result(graph()); }, ErrorKind::DomainMismatch, rows_msg);
  expect_gf_error([&] { pattern_rows_result(nodes()); }, ErrorKind::DomainMismatch, rows_msg);
  expect_gf_error([&] { pattern_rows_result(edges()); }, ErrorKind::DomainMismatch, rows_msg);
}

// A failing optimized plan is decided by the plan as written. The root condition moved
// into a node filter would judge n0 ("p" > 1 fails) although n0 starts no match; the
// plan as written only judges n1, whose null gives no row.
TEST(LazyGraphFrame, AFailureAfterThePassesIsDecidedByThePlanAsWritten) {
  using testing::E;
  // The only edge is n1 -> n0, so n1 alone can start a match, and its "s" is null.
  const GraphFrame g = GraphFrame::create(
      testing::nodes_of({"n0", "n1"}, {{"s", testing::arr(arrow::utf8(), R"(["p", null])")}}),
      testing::edges_of({E{"n1", "n0"}}));
  const Pattern a_to_b = Pattern::with_constraints(
      {PatternStep{"a", std::nullopt, EdgeTypeSpec::any(), Direction::Out, "b"}},
      {{"a", PatternNodeConstraint{std::nullopt}}, {"b", PatternNodeConstraint{std::nullopt}}},
      {PatternStepConstraint{}});
  const LazyGraphFrame f = LazyGraphFrame::from_graph(g).match_pattern(
      a_to_b, qtest::gt(pattern_col("a", "s"), qtest::int_lit(1)));
  // The default passes move the root condition into a FilterNodes.
  EXPECT_NE(f.explain().find("FilterNodes"), std::string::npos);
  auto rows = [&](OptimizerOptions o) {
    return outcome([&] {
      return std::to_string(LazyGraphFrame(f).collect_pattern_rows_with_options(o)->num_rows());
    });
  };
  // As written, only n1 is judged and its null gives no row, so both runs give 0 and neither fails
  // on n0.
  EXPECT_EQ(rows(OptimizerOptions::none()), "0");
  EXPECT_EQ(rows(OptimizerOptions::defaults()), "0");

  // Two steps that would fail: the projection's missing column comes first as written;
  // the pushed filter below it would fail on its own comparison first.
  const LazyGraphFrame both = LazyGraphFrame::from_graph(g)
                                  .select_nodes({"nope"})
                                  .filter_nodes(qtest::gt(col("s"), qtest::int_lit(1)));
  // As written, the projection fails before the filter runs.
  EXPECT_EQ(outcome([&] { return describe(LazyGraphFrame(both).collect_nodes()); }),
            "error: column not found: nope");
}

}  // namespace
}  // namespace vormid
