// The logical plan: its text (the whole of explain's output), copying, and the source
// interface with its deferred results.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/query/connector.hpp"
#include "core/query/logical_plan.hpp"
#include "frame_fixtures.hpp"
#include "query_fixtures.hpp"

namespace vormid {
namespace {

using namespace qtest;

// The first line of a scan whose node and edge column lists are both unset, and the innermost line
// of every nested plan below.
constexpr const char* kScanAll = "Scan(GraphFrame, node_columns=all, edge_columns=all)";
// The printed form of col_gt("age", 30), shared by the FilterNodes example and the Expand
// pre_filter case.
const std::string kAgeGt30 =
    R"(BinaryOp { left: Col { name: "age" }, op: Gt, right: Literal { value: Int(30) } })";

TEST(QueryPlanText, ExamplesLineByLine) {
  EXPECT_EQ(format_plan(scan()), kScanAll);  // one line, no indent, no line feed

  // Each child gets its own line, two spaces deeper than its parent, and the lines are joined by
  // '\n' with none after the last: Limit is at 0 spaces, FilterNodes at 2 and Scan at 4.
  EXPECT_EQ(format_plan(limit(filter_nodes(scan(), col_gt("age", 30)), 5)),
            "Limit(5)\n  FilterNodes(" + kAgeGt30 + ")\n    " + kScanAll);

  // Hint and Sort are ordinary links in the chain, so the scan here sits three levels down, at 6
  // spaces.
  EXPECT_EQ(format_plan(limit(hint(sort(scan(), "age", true), H::TopK{3}), 3)),
            std::string("Limit(3)\n  Hint(TopK { n: 3 })\n    Sort(by=age, descending=true)\n      ") +
                kScanAll);

  // The depth argument indents the root too.
  EXPECT_EQ(format_plan(limit(scan(), 1), 2), std::string("    Limit(1)\n      ") + kScanAll);
}

// Each case checks only the root's own line, so children never appear in the expected text.
TEST(QueryPlanText, OneTemplatePerNode) {
  struct Case {
    LogicalPlan plan;
    std::string first_line;
  };
  // Column lists, projected names, pattern aliases and string literals are printed quoted, with
  // inner quotes escaped; an unset pre_filter or where prints None. The last case shows the
  // largest 64-bit unsigned count printed in full.
  std::vector<Case> cases = {
      {scan(nullptr, std::vector<std::string>{}, std::nullopt),
       "Scan(GraphFrame, node_columns=[], edge_columns=all)"},
      {scan(nullptr, std::nullopt, std::vector<std::string>{"_src", "w\"x"}),
       R"(Scan(GraphFrame, node_columns=all, edge_columns=["_src", "w\"x"]))"},
      // The scan line never shows its source.
      {keyed_scan("bolt://db"), kScanAll},
      // Cache key, aggregation edge type and sort column are written verbatim.
      {cache(scan(), "k \"1\""), "Cache(key=k \"1\")"},
      {hint(scan(), H::LimitAware{7}), "Hint(LimitAware { n: 7 })"},
      {hint(scan(), H::PartitionParallel{ParallelStrategy::ExpandFrontier}),
       "Hint(PartitionParallel { strategy: ExpandFrontier })"},
      {hint(scan(), H::PartitionParallel{ParallelStrategy::PatternRoots}),
       "Hint(PartitionParallel { strategy: PatternRoots })"},
      {filter_edges(scan(), eq(col("_type"), str_lit("T"))),
       R"(FilterEdges(BinaryOp { left: Col { name: "_type" }, op: Eq, right: Literal { value: String("T") } }))"},
      {project_nodes(scan(), {"name", "a b", "q\""}), R"(ProjectNodes(["name", "a b", "q\""]))"},
      {project_edges(scan(), {}), "ProjectEdges([])"},
      {expand(scan()), "Expand(edge_type=Any, hops=1, direction=Out, pre_filter=None)"},
      {expand(scan(), col_gt("age", 30), EdgeTypeSpec::single("KNOWS"), 0, Direction::None),
       "Expand(edge_type=Single(\"KNOWS\"), hops=0, direction=None, pre_filter=Some(" + kAgeGt30 +
           "))"},
      {traverse(scan(), {step("a", "b")}),
       R"(Traverse([PatternStep { from_alias: "a", edge_alias: None, edge_type: Single("KNOWS"), direction: Out, to_alias: "b" }]))"},
      {traverse(scan(), {}), "Traverse([])"},
      {pattern_match(scan(), Pattern(), std::nullopt),
       "PatternMatch(pattern=Pattern { steps: [], node_constraints: {}, step_constraints: [] }, "
       "where=None)"},
      {pattern_match(scan(), Pattern(), pattern_col("a", "x")),
       "PatternMatch(pattern=Pattern { steps: [], node_constraints: {}, step_constraints: [] }, "
       "where=Some(PatternCol { alias: \"a\", field: \"x\" }))"},
      {aggregate(scan(), "HAS \"X\"", AggExpr::alias(AggExpr::count(), "n")),
       R"(AggregateNeighbors(edge_type=HAS "X", agg=Alias { expr: Count, name: "n" }))"},
      {sort(scan(), "my col", false), "Sort(by=my col, descending=false)"},
      {limit(scan(), 18446744073709551615ull), "Limit(18446744073709551615)"},
  };
  for (const auto& c : cases) {
    const std::string text = format_plan(c.plan);
    // For a one-line plan find returns npos, and substr(0, npos) keeps the whole text, so one-line
    // and nested plans are cut the same way.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
    // format_plan_node must give that same line on its own, without walking into the input.
    EXPECT_EQ(format_plan_node(c.plan), c.first_line);
  }
}

// input() goes from a node to its single child, and the leaf Scan has none.
TEST(QueryPlan, KindNamesAndInputs) {
  LogicalPlan p = limit(sort(scan(), "x"), 2);
  EXPECT_EQ(p.kind_name(), "Limit");
  // ASSERT stops the test here so that the chained input() calls below never dereference null.
  ASSERT_NE(p.input(), nullptr);
  EXPECT_EQ(p.input()->kind_name(), "Sort");
  EXPECT_EQ(p.input()->input()->kind_name(), "Scan");
  EXPECT_EQ(p.input()->input()->input(), nullptr);
}

// clone copies every node, while the connector is reached through a shared pointer that both plans
// hold.
TEST(QueryPlan, CloneSharesOnlyTheSource) {
  auto source = std::make_shared<const InMemoryConnector>();
  {
    LogicalPlan original = limit(filter_nodes(scan(source), col_gt("age", 30)), 5);
    // The count is 2: one for the local pointer and one for the scan node in the plan.
    EXPECT_EQ(source.use_count(), 2);
    LogicalPlan copy = original.clone();
    const std::string text = format_plan(original);
    EXPECT_EQ(format_plan(copy), text);
    // Pointer equality shows that the copy's scan holds the same connector object, not a copy of
    // it.
    EXPECT_EQ(copy.input()->input()->as<P::Scan>()->source.get(), source.get());

    // Rebuilding the copy's limit leaves the original as it was.
    copy.as<P::Limit>()->n = 9;
    EXPECT_EQ(format_plan(original), text);
    EXPECT_EQ(format_plan(copy).substr(0, 8), "Limit(9)");
  }
  // Leaving the block destroys both plans. The count drops back to 1 only if neither plan still
  // holds the connector.
  EXPECT_EQ(source.use_count(), 1);  // both plans released it
}

// Each connector call returns a deferred result, and errors surface only on run(). The argument
// check comes first: batch size 0 gives InvalidConfig, and 1 or more reaches UnsupportedOperation.
TEST(QueryConnector, InMemoryDefaults) {
  InMemoryConnector c;
  EXPECT_EQ(c.debug(), "InMemoryConnector");
  // With no cache source key, nothing identifies this source for caching.
  EXPECT_FALSE(c.cache_source_key().has_value());

  const std::string no_batch = "invalid config: batch_size must be greater than zero";
  const std::string no_hops = "invalid config: hops must be greater than zero";
  expect_gf_error([&] { c.load_nodes(nullptr, nullptr, nullptr, 0).run(); },
                  ErrorKind::InvalidConfig, no_batch);
  expect_gf_error([&] { c.load_nodes(nullptr, nullptr, nullptr, 1).run(); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: connector method load_nodes is not implemented");
  const std::vector<std::string> labels = {"A"};
  Expr pred = col_gt("x", 1);
  // Labels and a predicate do not change the outcome; only the batch size decides which error is
  // raised.
  expect_gf_error([&] { c.load_edges(&labels, &labels, &pred, 0).run(); },
                  ErrorKind::InvalidConfig, no_batch);
  expect_gf_error([&] { c.load_edges(&labels, &labels, &pred, 1000).run(); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: connector method load_edges is not implemented");
  // The seed list is not looked at: the hop check comes first, then unsupported.
  expect_gf_error([&] { c.expand({}, EdgeTypeSpec::any(), 0, Direction::Out, nullptr).run(); },
                  ErrorKind::InvalidConfig, no_hops);
  expect_gf_error([&] { c.expand({}, EdgeTypeSpec::any(), 1, Direction::Out, nullptr).run(); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: connector method expand is not implemented");
  GraphFrame g = GraphFrame::create(testing::nodes_of({"a"}), testing::edges_of({}));
  expect_gf_error([&] { c.write(g).run(); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: connector method write is not implemented");
}

// The labels vector dies when the lambda returns, so run() must work from what load_nodes kept,
// not from the caller's list.
TEST(QueryConnector, DeferredResultsRunOnceAndKeepNoReferences) {
  InMemoryConnector c;
  Deferred<NodeFrame> pending = [&] {
    std::vector<std::string> labels = {"A"};
    return c.load_nodes(&labels, nullptr, nullptr, 0);
  }();  // the caller's list is gone before the run
  // The first run does the work, and here that means failing the batch size check.
  expect_gf_error([&] { pending.run(); }, ErrorKind::InvalidConfig,
                  "invalid config: batch_size must be greater than zero");
  // A second run throws InternalError, so a deferred result can be run only once, even after it
  // has failed.
  EXPECT_THROW(pending.run(), InternalError);

  // Obtained and dropped unrun: nothing happens.
  { auto unused = c.write(GraphFrame::create(testing::nodes_of({}), testing::edges_of({}))); }
}

}  // namespace
}  // namespace vormid
