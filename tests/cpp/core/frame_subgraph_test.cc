/*
 * Checks the GraphFrame subgraph builders (by id list, by label, by edge type and by hop distance)
 * against small hand-made graphs. Each test builds a graph through the local helpers, derives a
 * subgraph and compares its node ids and edge pairs, in table order, with expected lists. Empty
 * results must still carry the source column names.
 */
#include <arrow/api.h>
#include <gtest/gtest.h>

#include "frame_fixtures.hpp"

namespace vormid {
namespace {

using namespace vormid::testing;
using S = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

GraphFrame graph(const S& ids, const std::vector<E>& edges, Columns node_extra = {}) {
  return GraphFrame::create(nodes_of(ids, std::move(node_extra)), edges_of(edges));
}

// Wraps the ids in a span so that brace lists in the tests can reach subgraph.
GraphFrame sub(const GraphFrame& g, const S& ids) {
  return g.subgraph(std::span<const std::string>(ids));
}

// Both lists are compared in order, so each test also fixes the row order the builder keeps. Every
// derived graph here is expected to have a null schema.
void expect_graph(const GraphFrame& g, const S& node_ids, const Pairs& edges) {
  EXPECT_EQ(ids_of(g.nodes()), node_ids);
  EXPECT_EQ(pairs_of(g.edges()), edges);
  EXPECT_EQ(g.schema(), nullptr);
}

TEST(Subgraph, ByIds) {
  const GraphFrame g = graph({"a", "b", "c"}, {{"c", "a"}, {"a", "b"}, {"c", "c"}, {"a", "c"},
                                              {"b", "c"}},
                             {{"w", arr(arrow::int64(), "[1, 2, 3]")}});
  // The result follows node-table order, not request order. The repeated "c" and unknown "nope"
  // add nothing, and of five edges only those with both ends in {a, c} stay, in edge-table order.
  const GraphFrame s = sub(g, {"c", "a", "c", "nope"});
  expect_graph(s, {"a", "c"}, {{"c", "a"}, {"c", "c"}, {"a", "c"}});
  EXPECT_EQ(s.nodes().column_names(), g.nodes().column_names());
  EXPECT_EQ(strs(s.neighbors("c", Direction::Both)), (S{"c", "a"}));  // c is local 0

  // An empty request and one naming only unknown ids both give an empty graph that keeps the
  // source column names.
  for (const S& ids : {S{}, S{"x", "y"}}) {
    const GraphFrame e = sub(g, ids);
    expect_graph(e, {}, {});
    EXPECT_EQ(e.nodes().column_names(), g.nodes().column_names());
    EXPECT_EQ(e.edges().column_names(), g.edges().column_names());
  }
}

TEST(Subgraph, ByLabel) {
  auto b = batch_of({{"_id", arr(arrow::utf8(), R"(["a", "b", "c", "d"])")},
                     {"_label", arr(labels_type(), R"([["A", "B"], ["b"], ["B"], []])")}});
  const GraphFrame g = GraphFrame::create(NodeFrame::from_record_batch(b),
                                          edges_of({{"a", "b"}, {"c", "a"}, {"d", "c"}}));
  // Matching is exact, so row b's "b" does not match "B". Only a and c stay, and c -> a is the one
  // edge joining them. The empty label matches no row.
  expect_graph(g.subgraph_by_label("B"), {"a", "c"}, {{"c", "a"}});
  expect_graph(g.subgraph_by_label("Z"), {}, {});
  expect_graph(g.subgraph_by_label(""), {}, {});
}

TEST(Subgraph, NodeHasLabel) {
  // Values [X, null, Y, Z]; row 0 = [X, null], row 1 = [] (null slot), row 2 = [Y, Z].
  auto values = arr(arrow::utf8(), R"(["X", null, "Y", "Z"])");
  auto offsets = arr(arrow::int32(), "[0, 2, 2, 4]");
  auto lists = std::static_pointer_cast<arrow::ListArray>(
      arrow::ListArray::FromArrays(*offsets, *values).ValueOrDie());
  // Row 0 holds a null value, and the empty label does not match it.
  EXPECT_TRUE(node_has_label(*lists, 0, "X"));
  EXPECT_FALSE(node_has_label(*lists, 0, ""));
  EXPECT_FALSE(node_has_label(*lists, 1, "X"));
  EXPECT_TRUE(node_has_label(*lists, 2, "Z"));
  EXPECT_FALSE(node_has_label(*lists, 2, "z"));
}

TEST(Subgraph, ByEdgeType) {
  const GraphFrame g = graph({"a", "b", "c", "d", "iso"},
                             {{"a", "b", "T"}, {"b", "c", "U"}, {"c", "a", "U"}, {"d", "b", "T"}});
  // b is kept for its T edges; b -> c (U) is not.
  expect_graph(g.subgraph_by_edge_type("T"), {"a", "b", "d"}, {{"a", "b"}, {"d", "b"}});
  // Nodes are the endpoints of U edges, kept in node-table order. iso touches no edge, so it never
  // appears.
  expect_graph(g.subgraph_by_edge_type("U"), {"a", "b", "c"}, {{"b", "c"}, {"c", "a"}});
  const GraphFrame none = g.subgraph_by_edge_type("V");
  expect_graph(none, {}, {});
  EXPECT_EQ(none.edges().column_names(), g.edges().column_names());
}

TEST(Subgraph, KHop) {
  const GraphFrame g = graph({"a", "b", "c", "iso"}, {{"a", "b"}, {"c", "a"}, {"a", "a"}});
  // k = 0 keeps only the start node, yet its self-loop stays because both ends are kept.
  expect_graph(g.k_hop_subgraph("a", 0), {"a"}, {{"a", "a"}});
  // a reaches c only through the incoming edge c -> a, so hops follow edges in both directions.
  expect_graph(g.k_hop_subgraph("a", 1), {"a", "b", "c"}, {{"a", "b"}, {"c", "a"}, {"a", "a"}});
  // The largest size_t works as a hop count, and an isolated start yields itself alone.
  for (const std::size_t k : {std::size_t{0}, std::size_t{3}, ~std::size_t{0}}) {
    expect_graph(g.k_hop_subgraph("iso", k), {"iso"}, {});
  }
  expect_gf_error([&] { g.k_hop_subgraph("nope", 1); }, ErrorKind::NodeNotFound,
                  "node not found: nope");

  const GraphFrame chain = graph({"a", "b", "c", "d"}, {{"a", "b"}, {"b", "c"}, {"c", "d"}});
  expect_graph(chain.k_hop_subgraph("a", 2), {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}});
  expect_graph(chain.k_hop_subgraph("d", 1), {"c", "d"}, {{"c", "d"}});  // against direction
  expect_graph(chain.k_hop_subgraph("b", ~std::size_t{0}), {"a", "b", "c", "d"},
               {{"a", "b"}, {"b", "c"}, {"c", "d"}});
  // Edges between two nodes at distance k belong to the result.
  const GraphFrame tri = graph({"r", "x", "y"}, {{"r", "x"}, {"r", "y"}, {"x", "y"}});
  expect_graph(tri.k_hop_subgraph("r", 1), {"r", "x", "y"}, {{"r", "x"}, {"r", "y"}, {"x", "y"}});
}

// A node table built without checks may repeat an id: every row holding a kept id
// stays, and edges follow the id.
TEST(Subgraph, RepeatedIdsInAnUncheckedNodeTable) {
  const NodeFrame nodes = NodeFrame::from_valid_batch(node_batch({"a", "b", "a", "c"}));
  const GraphFrame g = GraphFrame::create(nodes, edges_of({{"a", "b"}, {"b", "c"}, {"c", "a"}}));
  expect_graph(sub(g, {"a", "b"}), {"a", "b", "a"}, {{"a", "b"}});
  // All three edges stay, so edges_of gives each edge type T when none is named.
  expect_graph(g.subgraph_by_edge_type("T"), {"a", "b", "a", "c"},
               {{"a", "b"}, {"b", "c"}, {"c", "a"}});
  // Only c lies within 0 hops, so c -> a drops out with a.
  expect_graph(g.k_hop_subgraph("c", 0), {"c"}, {});
}

}  // namespace
}  // namespace vormid
