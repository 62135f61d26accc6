// Plan execution: the domain table and its refusals, limits, caches, hints and plans
// deeper than any recursion would allow.
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "exec_fixtures.hpp"
#include "lazy/executor/execute.hpp"

namespace vormid {
namespace {

using namespace exectest;
using namespace qtest;
using Strs = std::vector<std::string>;

// Ages are a = 30, b = 10, c = 20. The KNOWS edges form the triangle a->b->c->a with w = 3, 1, 2.
GraphFrame small() {
  return graph_of(testing::nodes_of({"a", "b", "c"}, {{"age", arr(arrow::int64(), "[30, 10, 20]")}}),
                  testing::edges_of({E{"a", "b", "KNOWS"}, E{"b", "c", "KNOWS"}, E{"c", "a", "KNOWS"}},
                                    {{"w", arr(arrow::int64(), "[3, 1, 2]")}}));
}

// "graph", "node", "edge" or "pattern-row", with the ids or edges held.
std::string describe(const ExecutionValue& v) {
  // Joins with commas and no trailing separator; an empty list gives "", so an empty graph prints
  // as "graph" followed by two spaces.
  auto join = [](const Strs& s) {
    std::string out;
    for (const auto& x : s) out += (out.empty() ? "" : ",") + x;
    return out;
  };
  // Picks the label from the alternative held in the variant. The last branch is the pattern-row
  // batch, of which only the row count is shown.
  return std::visit(
      [&](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, ExecutionValue::Graph>) {
          return "graph " + join(ids(x.value.nodes())) + " " + join(edge_list(x.value.edges()));
        } else if constexpr (std::is_same_v<X, ExecutionValue::Nodes>) {
          return "node " + join(ids(x.value));
        } else if constexpr (std::is_same_v<X, ExecutionValue::Edges>) {
          return "edge " + join(edge_list(x.value));
        } else {
          return "pattern-row " + std::to_string(x.value->num_rows());
        }
      },
      v.node);
}

// Errors become their message text, so successes and failures compare the same way. Each call
// builds a fresh small() graph.
std::string run(const LogicalPlan& p) {
  try {
    return describe(execute(p, small()));
  } catch (const GFError& e) {
    return e.text();
  }
}

TEST(ExecPlan, DomainsAndRefusals) {
  // Keeps a (30) and c (20).
  const Expr old = col_gt("age", 15);
  // Keeps a->b (w 3) and c->a (w 2).
  const Expr heavy = col_gt("w", 1);
  const LogicalPlan nodes = filter_nodes(scan(), old);
  const LogicalPlan edges = filter_edges(scan(), heavy);
  // One step with one default constraint: each triangle node has one out edge, so there are three
  // rows.
  const LogicalPlan rows = pattern_match(scan(), Pattern::with_constraints({step("x", "y")}, {}, {{}}), std::nullopt);
  const std::string u = "unsupported operation: ";
  struct Case {
    LogicalPlan plan;
    std::string want;
  };
  // Worked cases: sorting the heavy edges ascending gives c->a (2) then a->b (3). limit(scan(), 2)
  // keeps a and b and only the edge with both ends kept, a->b. limit 0 leaves an empty graph.
  const std::vector<Case> cases = {
      {scan(), "graph a,b,c a->b,b->c,c->a"},
      {nodes, "node a,c"},
      {edges, "edge a->b,c->a"},
      {rows, "pattern-row 3"},
      {filter_nodes(edges, old), u + "FilterNodes cannot consume an edge or pattern-row domain"},
      {filter_edges(nodes, heavy), u + "FilterEdges cannot consume a node or pattern-row domain"},
      {project_nodes(rows, {}), u + "ProjectNodes cannot consume an edge or pattern-row domain"},
      {project_edges(nodes, {}), u + "ProjectEdges cannot consume a node or pattern-row domain"},
      {expand(edges), u + "Expand cannot consume an edge or pattern-row domain"},
      {traverse(rows, {}), u + "Traverse cannot consume an edge or pattern-row domain"},
      {pattern_match(edges, Pattern::with_constraints({step("x", "y")}, {}, {{}}), std::nullopt),
       u + "PatternMatch cannot consume an edge domain"},
      {pattern_match(rows, Pattern::with_constraints({step("x", "y")}, {}, {{}}), std::nullopt),
       u + "PatternMatch cannot consume an existing pattern-row domain"},
      {aggregate(edges, "KNOWS", AggExpr::count()),
       u + "AggregateNeighbors cannot consume an edge or pattern-row domain"},
      {sort(scan(), "age"), u + "Sort requires a node or edge domain, not a graph or pattern-row domain"},
      {limit(rows, 1), u + "Limit does not yet support pattern-row domains"},
      // Expansion starts from the kept nodes but walks the whole graph.
      {expand(nodes), "graph a,b,c a->b,c->a"},
      {sort(nodes, "age", true), "node a,c"},
      {sort(edges, "w"), "edge c->a,a->b"},
      {project_nodes(scan(), {}), "node a,b,c"},
      {aggregate(nodes, "KNOWS", AggExpr::count()), "node a,c"},
      {limit(scan(), 2), "graph a,b a->b"},
      {limit(scan(), 0), "graph  "},
      {limit(nodes, 1), "node a"},
      {limit(edges, 1), "edge a->b"},
      {cache(cache(scan(), "k1"), "k2"), "graph a,b,c a->b,b->c,c->a"},
      {filter_nodes(scan(), col("nope")), "column not found: nope"},
      {filter_nodes(scan(), col("age")),
       "type mismatch: filter predicate must evaluate to bool, got Int(30)"},
  };
  // format_plan is printed on failure so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(run(c.plan), c.want) << format_plan(c.plan);
}

TEST(ExecPlan, Hints) {
  // Every age is above 0, so all three nodes are kept.
  const LogicalPlan nodes = filter_nodes(scan(), col_gt("age", 0));
  const std::string u = "unsupported operation: ";
  struct Case {
    LogicalPlan plan;
    std::string want;
  };
  // TopK{2} over an ascending age sort keeps b (10) and c (20). TopK{1} over a descending w sort
  // keeps a->b (3).
  const std::vector<Case> cases = {
      {hint(sort(nodes, "age"), H::TopK{2}), "node b,c"},
      {hint(sort(filter_edges(scan(), col_gt("w", 0)), "w", true), H::TopK{1}), "edge a->b"},
      {hint(sort(scan(), "age"), H::TopK{2}),
       u + "TopK Sort requires a node or edge domain, not a graph or pattern-row domain"},
      // Over anything but a Sort the hint changes nothing.
      {hint(nodes, H::TopK{1}), "node a,b,c"},
      {hint(expand(nodes, std::nullopt, EdgeTypeSpec::any(), 2), H::LimitAware{1}), "graph a,b,c a->b"},
      {hint(expand(filter_edges(scan(), col_gt("w", 0))), H::LimitAware{1}),
       u + "LimitAware Expand cannot consume an edge or pattern-row domain"},
      {hint(traverse(filter_edges(scan(), col_gt("w", 0)), {}), H::LimitAware{1}),
       u + "LimitAware Traverse cannot consume an edge or pattern-row domain"},
      {hint(expand(filter_edges(scan(), col_gt("w", 0))), H::PartitionParallel{ParallelStrategy::ExpandFrontier}),
       u + "PartitionParallel Expand cannot consume an edge or pattern-row domain"},
      {hint(expand(nodes), H::PartitionParallel{ParallelStrategy::ExpandFrontier}),
       "graph a,b,c a->b,b->c,c->a"},
      {hint(hint(expand(nodes), H::PartitionParallel{ParallelStrategy::ExpandFrontier}), H::LimitAware{1}),
       "graph a,b,c a->b,b->c,c->a"},
      {limit(hint(sort(nodes, "age", true), H::TopK{1}), 1), "node a"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.plan), c.want) << format_plan(c.plan);
  // Called directly with k = 1 on the ascending sort, the result is the youngest node, b.
  EXPECT_EQ(describe(execute_top_k(sort(nodes, "age"), small(), 1)), "node b");
  // Over a filter with no sort, limit-aware execution still returns all three nodes.
  EXPECT_EQ(describe(execute_limit_aware(nodes, small(), 1)), "node a,b,c");
  // Partition-parallel expansion gives the same graph as the plain expansion.
  EXPECT_EQ(describe(execute_partition_parallel(expand(nodes), small())), "graph a,b,c a->b,b->c,c->a");
}

TEST(ExecPlan, DeepPlansRunInALoop) {
  LogicalPlan p = scan();
  // Builds 100000 nested wrappers. Every hundredth is a limit of 5, which cuts nothing from three
  // nodes, and the rest are caches under one key, so the result equals a plain scan.
  for (int i = 0; i < 100000; ++i) p = (i % 100 == 0) ? limit(std::move(p), 5) : cache(std::move(p), "k");
  EXPECT_EQ(run(p), "graph a,b,c a->b,b->c,c->a");
}

}  // namespace
}  // namespace vormid
