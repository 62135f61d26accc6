/*
 * Tests GraphFrame, built from a node table and an edge table, mostly through `graph`, which uses
 * the checking `create`. It covers dangling-endpoint errors and the unchecked constructor that
 * tolerates them. It also covers id-based degree and neighbor queries, conversion to COO arrays of
 * local indices, and copies. In these tests local node numbers follow the order in which endpoints
 * first appear in the edge rows. A node with no edges gets no local number.
 */
#include <random>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/util/pool.hpp"
#include "frame_fixtures.hpp"

namespace vormid {
namespace {

using namespace vormid::testing;
using S = std::vector<std::string>;

GraphFrame graph(const S& ids, const std::vector<E>& edges) {
  return GraphFrame::create(nodes_of(ids), edges_of(edges));
}

TEST(GraphFrame, DanglingEdgesReportTheFirstRow) {
  // The message names the first offending edge row. Here a -> zz at row 2 beats yy -> a at row 3,
  // and in the next call q -> b at row 1 comes first.
  expect_gf_error([] { graph({"a", "b"}, {{"a", "b"}, {"b", "a"}, {"a", "zz"}, {"yy", "a"}}); },
                  ErrorKind::DanglingEdge, "dangling edge: a -> zz");
  expect_gf_error([] { graph({"a", "b"}, {{"a", "b"}, {"q", "b"}, {"a", "zz"}}); },
                  ErrorKind::DanglingEdge, "dangling edge: q -> b");
  expect_gf_error([] { graph({"a"}, {{"x", "y"}}); }, ErrorKind::DanglingEdge,
                  "dangling edge: x -> y");
  // Through the tables' own entries.
  expect_gf_error([] { nodes_of({"a"}).with_edges(edges_of({{"a", "b"}})); },
                  ErrorKind::DanglingEdge, "dangling edge: a -> b");
  expect_gf_error([] { edges_of({{"c", "a"}}).with_nodes(nodes_of({"a"})); },
                  ErrorKind::DanglingEdge, "dangling edge: c -> a");
  // No edges always pass.
  EXPECT_EQ(graph({"a"}, {}).edge_count(), 0u);
}

TEST(GraphFrame, NewUncheckedKeepsDanglingEndpoints) {
  const GraphFrame g = GraphFrame::new_unchecked(nodes_of({"a"}), edges_of({{"a", "b"}}));
  EXPECT_EQ(g.local_node_rows()[0], 0u);
  // b is local 1 but has no node row, so its entry is the kNoNodeRow marker instead of a row
  // number.
  EXPECT_EQ(g.local_node_rows()[1], GraphFrame::kNoNodeRow);
  // The unchecked constructor is expected to leave schema() null here.
  EXPECT_EQ(g.schema(), nullptr);
  expect_gf_error([&] { g.validate_edge_endpoints(); }, ErrorKind::DanglingEdge,
                  "dangling edge: a -> b");
}

TEST(GraphFrame, QueriesById) {
  // Row order and local numbering differ on purpose: c is local 0.
  const GraphFrame g = graph({"a", "b", "c", "lonely"},
                             {{"c", "a"}, {"a", "b"}, {"a", "b"}, {"b", "a"}, {"a", "a"}});
  EXPECT_EQ(g.node_row("c"), 2u);
  EXPECT_EQ(g.local_index("c"), 0u);
  EXPECT_EQ(g.local_index("lonely"), std::nullopt);
  EXPECT_EQ(g.row_node_id(3), "lonely");
  EXPECT_EQ(strs({g.local_node_ids().begin(), g.local_node_ids().end()}), (S{"c", "a", "b"}));

  // Local numbers here are c = 0, a = 1, b = 2. In both neighbor lists below the results are in
  // that local order, not in edge-row order: for the in list, edge order would give c, b, a.
  EXPECT_EQ(g.out_degree("a"), 3u);  // two parallel edges and a self-loop
  EXPECT_EQ(g.in_degree("a"), 3u);   // from c, b and itself
  EXPECT_EQ(strs(g.out_neighbors("a")), (S{"a", "b", "b"}));
  EXPECT_EQ(strs(g.in_neighbors("a")), (S{"c", "a", "b"}));
  EXPECT_EQ(strs(g.neighbors("a", Direction::Out)), (S{"a", "b", "b"}));
  EXPECT_EQ(strs(g.neighbors("a", Direction::In)), (S{"c", "a", "b"}));
  // Both and None list each neighbor once, even when it is reached in both directions or over
  // parallel edges.
  EXPECT_EQ(strs(g.neighbors("a", Direction::Both)), (S{"a", "b", "c"}));
  EXPECT_EQ(strs(g.neighbors("a", Direction::None)), (S{"a", "b", "c"}));
  EXPECT_EQ(strs(g.neighbors("b", Direction::Both)), (S{"a"}));

  for (const char* id : {"lonely"}) {
    EXPECT_EQ(g.out_degree(id), 0u);
    EXPECT_EQ(g.in_degree(id), 0u);
    EXPECT_TRUE(g.out_neighbors(id).empty());
    EXPECT_TRUE(g.in_neighbors(id).empty());
    for (const auto d : {Direction::Out, Direction::In, Direction::Both, Direction::None}) {
      EXPECT_TRUE(g.neighbors(id, d).empty());
    }
  }
  const std::string missing = "node not found: q";
  // Every query on an unknown id raises NodeNotFound with the same text.
  expect_gf_error([&] { g.out_degree("q"); }, ErrorKind::NodeNotFound, missing);
  expect_gf_error([&] { g.in_degree("q"); }, ErrorKind::NodeNotFound, missing);
  expect_gf_error([&] { g.out_neighbors("q"); }, ErrorKind::NodeNotFound, missing);
  expect_gf_error([&] { g.in_neighbors("q"); }, ErrorKind::NodeNotFound, missing);
  for (const auto d : {Direction::Out, Direction::In, Direction::Both, Direction::None}) {
    expect_gf_error([&] { g.neighbors("q", d); }, ErrorKind::NodeNotFound, missing);
  }
}

TEST(GraphFrame, SmallShapes) {
  const GraphFrame parallel = graph({"a", "b"}, {{"a", "b"}, {"a", "b"}});
  EXPECT_EQ(strs(parallel.out_neighbors("a")), (S{"b", "b"}));
  EXPECT_EQ(parallel.out_degree("a"), 2u);
  // The degree counts both parallel edges, but the Both list holds b only once.
  EXPECT_EQ(strs(parallel.neighbors("a", Direction::Both)), (S{"b"}));

  const GraphFrame two_way = graph({"a", "b"}, {{"a", "b"}, {"b", "a"}});
  EXPECT_EQ(strs(two_way.neighbors("a", Direction::Both)), (S{"b"}));
  EXPECT_EQ(strs(two_way.neighbors("a", Direction::None)), (S{"b"}));

  const GraphFrame loop = graph({"a"}, {{"a", "a"}});
  EXPECT_EQ(loop.out_degree("a"), 1u);
  EXPECT_EQ(loop.in_degree("a"), 1u);
  EXPECT_EQ(strs(loop.neighbors("a", Direction::Both)), (S{"a"}));
}

// raw_values already accounts for the array offset, so a sliced array is copied correctly.
std::vector<std::int64_t> values(const arrow::Int64Array& a) {
  return {a.raw_values(), a.raw_values() + a.length()};
}

TEST(GraphFrame, ToCoo) {
  // Even with no edges, the result is a pair of typed Int64 arrays of length zero.
  const auto [s0, d0] = graph({"a"}, {}).to_coo();
  EXPECT_EQ(s0->length(), 0);
  EXPECT_EQ(d0->length(), 0);
  EXPECT_EQ(s0->type_id(), arrow::Type::INT64);

  const auto [s, d] = graph({"a", "b", "c"}, {{"c", "a"}, {"a", "b"}}).to_coo();
  // With c = 0, a = 1 and b = 2, the edge c -> a becomes (0, 1) and a -> b becomes (1, 2).
  EXPECT_EQ(values(*s), (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(values(*d), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(s->null_count(), 0);
  ASSERT_TRUE(s->ValidateFull().ok());
}

// Large enough to split over the pool; one worker must give the same arrays.
TEST(GraphFrame, ToCooDoesNotDependOnWorkers) {
  std::mt19937 rng(5);
  S ids;
  for (int i = 0; i < 20000; ++i) ids.push_back("v" + std::to_string(i));
  std::vector<E> edges;
  for (int i = 0; i < 60000; ++i) {
    edges.push_back({ids[rng() % ids.size()], ids[rng() % ids.size()]});
  }
  const GraphFrame g = graph(ids, edges);
  const auto [s, d] = g.to_coo();
  // The expected arrays walk the out-CSR: each source in local order, then its neighbors in CSR
  // order. to_coo must reproduce exactly that order.
  std::vector<std::int64_t> expected_s, expected_d;
  const CsrIndex& csr = g.edges().out_csr();
  for (std::uint32_t v = 0; v < csr.node_count(); ++v) {
    for (const std::uint32_t n : csr.node_neighbors(v)) {
      expected_s.push_back(v);
      expected_d.push_back(n);
    }
  }
  EXPECT_EQ(values(*s), expected_s);
  EXPECT_EQ(values(*d), expected_d);
  // The pool uses one worker until the end of the scope, so the second call exercises the unsplit
  // path.
  pool::SingleWorkerScope one;
  const auto [s1, d1] = g.to_coo();
  EXPECT_EQ(values(*s1), expected_s);
  EXPECT_EQ(values(*d1), expected_d);
}

TEST(GraphFrame, CopyAnswersAlikeAndShares) {
  const GraphFrame g = graph({"a", "b", "c"}, {{"a", "b"}, {"c", "a"}});
  (void)g.in_degree("a");
  const GraphFrame copy = g;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.nodes().batch(), g.nodes().batch());
  EXPECT_EQ(copy.edges().batch(), g.edges().batch());
  EXPECT_FALSE(copy.edges().in_csr_built());
  for (const char* id : {"a", "b", "c"}) {
    EXPECT_EQ(copy.out_degree(id), g.out_degree(id));
    EXPECT_EQ(copy.in_degree(id), g.in_degree(id));
    EXPECT_EQ(strs(copy.neighbors(id, Direction::Both)), strs(g.neighbors(id, Direction::Both)));
  }
}

}  // namespace
}  // namespace vormid
