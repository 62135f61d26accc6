// Expansion and traversal: direction codes, hops, pre-filters, limits, traversal steps
// and the partition-parallel executor.
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/util/pool.hpp"
#include "exec_fixtures.hpp"
#include "lazy/executor/traversal.hpp"
#include "lazy/lazy_graph_frame.hpp"

namespace vormid {
namespace {

using namespace exectest;
using Strs = std::vector<std::string>;

GraphFrame graph(std::vector<std::string> nodes, std::vector<E> edges, Columns node_cols = {}) {
  return graph_of(testing::nodes_of(nodes, std::move(node_cols)), testing::edges_of(edges));
}

NodeFrame frontier(const GraphFrame& g, const Strs& ids) {
  std::vector<std::string_view> v(ids.begin(), ids.end());
  return g.subgraph(std::span<const std::string_view>(v)).nodes();
}

struct Result {
  Strs nodes;
  Strs edges;
  bool operator==(const Result&) const = default;
};

Result expand(const GraphFrame& g, const Strs& start, Direction d, std::uint32_t hops = 1,
              const Expr* pre_filter = nullptr, std::optional<std::uint64_t> limit = std::nullopt,
              EdgeTypeSpec types = EdgeTypeSpec::any()) {
  GraphFrame r = expand_graph(g, frontier(g, start), types, hops, d, pre_filter, limit);
  return {ids(r.nodes()), edge_list(r.edges())};
}

TEST(ExecExpand, StoredDirectionCodes) {
  struct Case {
    int code;
    Direction walk;
    std::string from;
    bool walked;
  };
  const std::vector<Case> cases = {
      {0, Direction::Out, "A", true},   {0, Direction::In, "B", true},
      {0, Direction::Both, "B", true},  {0, Direction::None, "A", true},
      {1, Direction::Out, "A", false},  {1, Direction::In, "B", true},
      {1, Direction::Both, "A", true},  {1, Direction::None, "B", true},
      {2, Direction::Out, "A", true},   {2, Direction::In, "B", true},
      {3, Direction::Out, "A", false},  {3, Direction::In, "B", false},
      {3, Direction::Both, "A", true},  {3, Direction::None, "B", true},
      {0, Direction::Out, "B", false},  {0, Direction::In, "A", false},
  };
  for (const auto& c : cases) {
    GraphFrame g = graph({"A", "B"}, {E{"A", "B", "T", c.code}});
    const Result want = c.walked ? Result{{"A", "B"}, {"A->B"}} : Result{{c.from}, {}};
    EXPECT_EQ(expand(g, {c.from}, c.walk), want)
        << "code " << c.code << " walk " << direction_name(c.walk) << " from " << c.from;
  }
}

TEST(ExecExpand, HopsStartsAndSelfLoops) {
  GraphFrame g = graph({"a", "b", "c", "d", "iso"},
                       {E{"a", "b"}, E{"b", "c"}, E{"c", "d"}, E{"a", "a"}, E{"b", "a"}});
  EXPECT_EQ(expand(g, {"a", "b"}, Direction::Out, 0), (Result{{"a", "b"}, {}}));
  EXPECT_EQ(expand(g, {}, Direction::Out, 2), (Result{{}, {}}));
  EXPECT_EQ(expand(g, {"iso"}, Direction::Out, 3), (Result{{"iso"}, {}}));
  // Every edge leaving an expanded node is walked, back edges and self-loops included;
  // edges of nodes first reached at the last hop are not looked at.
  EXPECT_EQ(expand(g, {"a"}, Direction::Out, 1), (Result{{"a", "b"}, {"a->b", "a->a"}}));
  EXPECT_EQ(expand(g, {"a"}, Direction::Out, 2),
            (Result{{"a", "b", "c"}, {"a->b", "b->c", "a->a", "b->a"}}));
  EXPECT_EQ(expand(g, {"a", "a"}, Direction::Out, 1), (Result{{"a", "b"}, {"a->b", "a->a"}}));
  // The empty result keeps the graph's columns.
  GraphFrame r = expand_graph(g, frontier(g, {}), EdgeTypeSpec::any(), 1, Direction::Out, nullptr,
                              std::nullopt);
  EXPECT_EQ(r.nodes().batch()->num_columns(), 2);
  EXPECT_EQ(r.edges().batch()->num_columns(), 4);
}

// a -> b stored with the code 7.
GraphFrame bad_code_graph() {
  auto eb = testing::edge_batch({E{"a", "b", "T", 0}});
  auto bad_codes = arrow::RecordBatch::Make(eb->schema(), 1,
                                            {eb->column(0), eb->column(1), eb->column(2),
                                             arr(arrow::int8(), "[7]")});
  return GraphFrame::create(testing::nodes_of({"a", "b"}), EdgeFrame::from_valid_batch(bad_codes));
}

TEST(ExecExpand, TypesPreFiltersAndInvalidCodes) {
  GraphFrame g = graph({"a", "b", "c"}, {E{"a", "b", "K"}, E{"a", "c", "L"}, E{"b", "a", "K"}},
                       {{"age", arr(arrow::int64(), "[1, 50, 60]")}});
  EXPECT_EQ(expand(g, {"a"}, Direction::Out, 1, nullptr, std::nullopt, EdgeTypeSpec::single("L")),
            (Result{{"a", "c"}, {"a->c"}}));
  EXPECT_EQ(expand(g, {"a"}, Direction::Out, 1, nullptr, std::nullopt, EdgeTypeSpec::multiple({})),
            (Result{{"a"}, {}}));
  // The pre-filter rejects c, and never tests the start node a (age 1).
  const Expr old = gt(col("age"), int_lit(55));
  const Expr young = lt(col("age"), int_lit(55));
  EXPECT_EQ(expand(g, {"a"}, Direction::Out, 1, &young), (Result{{"a", "b"}, {"a->b"}}));
  // ...but a start node reached again as a neighbour is tested like any other: b -> a
  // is not walked although a is a start node.
  EXPECT_EQ(expand(g, {"a", "b"}, Direction::Out, 1, &old), (Result{{"a", "b", "c"}, {"a->c"}}));
  const Expr bad = col("age");
  expect_gf_error([&] { expand(g, {"a"}, Direction::Out, 1, &bad); }, ErrorKind::TypeMismatch,
                  "type mismatch: node pre_filter must evaluate to bool, got Int(50)");

  // An Out or In walk over a code outside 0..3 fails; Both and None never read codes.
  GraphFrame gb = bad_code_graph();
  expect_gf_error([&] { expand(gb, {"a"}, Direction::Out); }, ErrorKind::InvalidDirection,
                  "invalid direction value: 7");
  expect_gf_error([&] { expand(gb, {"b"}, Direction::In); }, ErrorKind::InvalidDirection,
                  "invalid direction value: 7");
  EXPECT_EQ(expand(gb, {"a"}, Direction::Both), (Result{{"a", "b"}, {"a->b"}}));
}

TEST(ExecExpand, Limits) {
  GraphFrame g = graph({"s", "n1", "n2", "n3", "n4", "n5"},
                       {E{"s", "n1"}, E{"s", "n2"}, E{"s", "n3"}, E{"s", "n4"}, E{"s", "n5"}});
  const Result r = expand(g, {"s"}, Direction::Out, 1, nullptr, 3);
  EXPECT_EQ(r.nodes.size(), 3u);  // stops after the second new neighbour
  EXPECT_EQ(r.edges.size(), 2u);
  // With a limit not above the number of start ids, one edge at most.
  EXPECT_EQ(expand(g, {"s", "n1"}, Direction::Out, 1, nullptr, 2).edges.size(), 1u);
  // The search order is deterministic: the same limit keeps the same nodes.
  EXPECT_EQ(expand(g, {"s"}, Direction::Out, 1, nullptr, 3), r);
}

Result traverse(const GraphFrame& g, const Strs& start, std::vector<Direction> dirs,
                std::optional<std::uint64_t> limit = std::nullopt) {
  std::vector<PatternStep> steps;
  for (Direction d : dirs) steps.push_back(PatternStep{"x", std::nullopt, EdgeTypeSpec::any(), d, "y"});
  GraphFrame r = traverse_graph(g, frontier(g, start), steps, limit);
  return {ids(r.nodes()), edge_list(r.edges())};
}

TEST(ExecExpand, Traversal) {
  GraphFrame g = graph({"A", "B", "C"}, {E{"A", "B"}, E{"C", "B"}});
  EXPECT_EQ(traverse(g, {"A"}, {Direction::Out, Direction::In}),
            (Result{{"A", "B", "C"}, {"A->B", "C->B"}}));
  EXPECT_EQ(traverse(g, {"A"}, {}), (Result{{"A"}, {}}));
  GraphFrame ab = graph({"A", "B"}, {E{"A", "B", "T", 1}});  // codes are ignored
  EXPECT_EQ(traverse(ab, {"A"}, {Direction::Both, Direction::Both}), (Result{{"A", "B"}, {"A->B"}}));
  EXPECT_EQ(traverse(g, {"A"}, {Direction::In, Direction::Out}), (Result{{"A"}, {}}));
  EXPECT_EQ(traverse(g, {"A"}, {Direction::Out, Direction::In}, 2), (Result{{"A", "B"}, {"A->B"}}));
}

TEST(ExecExpand, PartitionParallelEqualsSequential) {
  // A ring with chords; enough start nodes for several chunks.
  std::vector<std::string> names;
  std::vector<E> edges;
  const int n = 400;
  for (int i = 0; i < n; ++i) names.push_back("v" + std::to_string(i));
  for (int i = 0; i < n; ++i) {
    edges.push_back(E{names[i], names[(i + 1) % n], "T", i % 4});
    if (i % 3 == 0) edges.push_back(E{names[i], names[(i * 7) % n], "U", 0});
  }
  GraphFrame g = graph(names, edges, {{"k", arr(arrow::int64(), [&] {
                                         std::string s = "[";
                                         for (int i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(i % 5);
                                         return s + "]";
                                       }())}});
  Strs start;
  for (int i = 0; i < n; i += 5) start.push_back(names[i]);
  const Expr keep = gt(col("k"), int_lit(0));
  for (Direction d : {Direction::Out, Direction::In, Direction::Both}) {
    LogicalPlan::Expand node{qtest::scan(), EdgeTypeSpec::any(), 3, d, keep};
    NodeFrame f = frontier(g, start);
    const GraphFrame seq = expand_graph(g, f, node.edge_type, 3, d, &keep, std::nullopt);
    const GraphFrame par = partition_parallel_expand(g, f, node);
    EXPECT_EQ(ids(par.nodes()), ids(seq.nodes()));
    EXPECT_EQ(edge_list(par.edges()), edge_list(seq.edges()));
    pool::SingleWorkerScope one;
    const GraphFrame single = partition_parallel_expand(g, f, node);
    EXPECT_EQ(edge_list(single.edges()), edge_list(seq.edges()));
  }
}


// The node set alone (collect_nodes of an expansion) against the full search's nodes:
// random multigraphs with every stored code, every walking direction, type selections,
// hop counts and start sets; the same rows, columns and values.
TEST(ExecExpand, NodeSetEqualsTheFullSearch) {
  std::mt19937 rng(11);
  for (const bool mixed_codes : {false, true}) {
    std::vector<std::string> names;
    std::vector<E> edges;
    const int n = 120;
    for (int i = 0; i < n; ++i) names.push_back("v" + std::to_string(i));
    const char* types[] = {"K", "L", "M"};
    for (int k = 0; k < 360; ++k) {  // the last 10 nodes stay isolated
      edges.push_back(E{names[rng() % (n - 10)], names[rng() % (n - 10)], types[rng() % 3],
                        mixed_codes ? static_cast<int>(rng() % 4) : 0});
    }
    std::string ages = "[";
    for (int i = 0; i < n; ++i) ages += (i ? ", " : "") + std::to_string(i % 7);
    GraphFrame g = graph(names, edges, {{"age", arr(arrow::int64(), ages + "]")}});
    const std::vector<EdgeTypeSpec> selections = {EdgeTypeSpec::any(), EdgeTypeSpec::single("K"),
                                                  EdgeTypeSpec::multiple({"L", "M"}),
                                                  EdgeTypeSpec::multiple({})};
    for (const std::size_t starts : {0u, 1u, 4u, 30u}) {
      Strs start;
      for (std::size_t i = 0; i < starts; ++i) start.push_back(names[(i * 37 + 5) % n]);
      start.push_back(names[n - 1]);  // isolated
      const NodeFrame f = frontier(g, start);
      for (Direction d : {Direction::Out, Direction::In, Direction::Both, Direction::None}) {
        for (const EdgeTypeSpec& types : selections) {
          for (std::uint32_t hops = 0; hops <= 3; ++hops) {
            const GraphFrame full = expand_graph(g, f, types, hops, d, nullptr, std::nullopt);
            const auto nodes = expand_node_set(g, f, types, hops, d);
            ASSERT_TRUE(nodes.has_value());
            ASSERT_TRUE(nodes->batch()->Equals(*full.nodes().batch()))
                << mixed_codes << " " << starts << " " << int(d) << " " << hops;
          }
        }
      }
    }
  }
}

// Where the full search would fail, the node set gives way to it, and collect_nodes
// reports the same error as collect.
TEST(ExecExpand, NodeSetLeavesFailuresToTheFullSearch) {
  GraphFrame gb = bad_code_graph();
  EXPECT_FALSE(expand_node_set(gb, frontier(gb, {"b"}), EdgeTypeSpec::any(), 1, Direction::Out));
  EXPECT_TRUE(expand_node_set(gb, frontier(gb, {"a"}), EdgeTypeSpec::any(), 1, Direction::Both));
  auto lazy = [&](const GraphFrame& g, Direction d) {
    return LazyGraphFrame::from_graph(g).expand(EdgeTypeSpec::any(), 1, d);
  };
  expect_gf_error([&] { (void)lazy(gb, Direction::Out).collect_nodes(); },
                  ErrorKind::InvalidDirection, "invalid direction value: 7");

  // An edge whose end is no node: the result graph of the full search cannot be built.
  GraphFrame dangling = GraphFrame::new_unchecked(
      testing::nodes_of({"a"}), testing::edges_of({E{"a", "x"}}));
  EXPECT_FALSE(expand_node_set(dangling, frontier(dangling, {"a"}), EdgeTypeSpec::any(), 1,
                               Direction::Out));
  std::string want;
  try {
    (void)lazy(dangling, Direction::Out).collect();
  } catch (const GFError& e) {
    want = e.what();
  }
  ASSERT_FALSE(want.empty());
  expect_gf_error([&] { (void)lazy(dangling, Direction::Out).collect_nodes(); },
                  ErrorKind::DanglingEdge, want);
}

// collect_nodes over plans whose expansion feeds node steps equals the nodes of the
// full plan.
TEST(ExecExpand, CollectNodesThroughNodeSteps) {
  GraphFrame g = graph({"a", "b", "c", "d", "e"},
                       {E{"a", "b"}, E{"b", "c"}, E{"c", "d"}, E{"d", "e"}, E{"e", "a", "U"}},
                       {{"age", arr(arrow::int64(), "[1, 2, 3, 4, 5]")}});
  auto base = [&] {
    return LazyGraphFrame::from_graph(g).filter_nodes(lt(col("age"), int_lit(2)));
  };
  auto same = [](LazyGraphFrame f) {
    LazyGraphFrame copy = f;
    const NodeFrame fast = std::move(f).collect_nodes();
    const GraphFrame full = std::move(copy).collect();
    EXPECT_TRUE(fast.batch()->Equals(*full.nodes().batch()));
  };
  same(base().expand(EdgeTypeSpec::any(), 2, Direction::Out));
  same(base().expand(EdgeTypeSpec::any(), 1, Direction::Out).expand(EdgeTypeSpec::any(), 1,
                                                                       Direction::Both));
  const NodeFrame filtered = base()
                                 .expand(EdgeTypeSpec::any(), 3, Direction::Out)
                                 .filter_nodes(gt(col("age"), int_lit(1)))
                                 .collect_nodes();
  EXPECT_EQ(ids(filtered), (Strs{"b", "c", "d"}));
  // A sort reads a graph value as a graph: still refused.
  expect_gf_error(
      [&] { (void)base().expand(EdgeTypeSpec::any(), 1, Direction::Out).sort("age", false).collect_nodes(); },
      ErrorKind::UnsupportedOperation,
      "unsupported operation: Sort requires a node or edge domain, not a graph or pattern-row domain");
}

}  // namespace
}  // namespace vormid
