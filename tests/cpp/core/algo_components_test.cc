#include <gtest/gtest.h>

#include "algo_fixtures.hpp"
#include "core/algo/connected_components.hpp"
#include "core/algo/reference.hpp"
#include "core/util/pool.hpp"

namespace vormid::testing {
namespace {

std::vector<std::uint32_t> components_of(const GraphFrame& g) {
  return u32_column(connected_components(g), "component_id");
}

TEST(AlgoComponents, NumberedByLowestRow) {
  using V = std::vector<std::uint32_t>;
  // Rows x, y, z with the one edge z -> x.
  EXPECT_EQ(components_of(graph_of({"x", "y", "z"}, {{"z", "x"}})), (V{0, 1, 0}));
  // Edges join both ways whatever their direction code.
  for (int dir = 0; dir < 4; ++dir) {
    EXPECT_EQ(components_of(graph_of({"a", "b", "c"}, {{"a", "b", "T", dir}, {"c", "b", "T", dir}})),
              (V{0, 0, 0}));
  }
  // Isolated nodes, self-loops and parallel edges.
  EXPECT_EQ(components_of(graph_of({"p", "q", "r", "s", "t"},
                                   {{"s", "s"}, {"t", "q"}, {"q", "t"}, {"t", "q"}})),
            (V{0, 1, 2, 3, 1}));
  // The numbering follows the lowest row, not the numbering of the edge table.
  EXPECT_EQ(components_of(graph_of({"a", "b", "c", "d"}, {{"d", "c"}, {"b", "a"}})),
            (V{0, 0, 1, 1}));
}

TEST(AlgoComponents, OutputTable) {
  const auto g = graph_of({"a", "b"}, {{"a", "b"}});
  expect_metric_table(g, connected_components(g), "component_id", *arrow::uint32());
  const NodeFrame empty = connected_components(graph_of({}, {}));
  EXPECT_EQ(empty.num_rows(), 0u);
  EXPECT_EQ(empty.column_names(), (std::vector<std::string>{"_id", "_label", "component_id"}));
  // The incoming index is not needed: components come from the outgoing one alone.
  EXPECT_FALSE(g.edges().in_csr_built());
  // The result shares the node table's id map.
  EXPECT_EQ(&connected_components(g).id_index(), &g.nodes().id_index());
  // A node table built without checks that repeats an id is refused when the result
  // table is validated.
  const auto dup = GraphFrame::new_unchecked(NodeFrame::from_valid_batch(node_batch({"a", "b", "a"})),
                                             edges_of({{"a", "b"}}));
  expect_gf_error([&] { connected_components(dup); }, ErrorKind::DuplicateNodeId,
                  "duplicate node id: a");
}

TEST(AlgoComponents, LargestComponent) {
  // Components {a, c} and {b, d} have equal size: the one holding row 0 wins.
  const auto g = graph_of({"a", "b", "c", "d", "e"}, {{"d", "b"}, {"a", "c"}, {"c", "a"}, {"b", "e", "X"}});
  auto best = largest_connected_component(graph_of({"a", "b", "c", "d"}, {{"d", "b"}, {"a", "c"}}));
  EXPECT_EQ(ids_of(best.nodes()), (std::vector<std::string>{"a", "c"}));
  // The larger component {b, d, e} with only its own edges.
  auto lcc = largest_connected_component(g);
  EXPECT_EQ(ids_of(lcc.nodes()), (std::vector<std::string>{"b", "d", "e"}));
  EXPECT_EQ(pairs_of(lcc.edges()),
            (std::vector<std::pair<std::string, std::string>>{{"d", "b"}, {"b", "e"}}));
  auto none = largest_connected_component(graph_of({}, {}));
  EXPECT_EQ(none.node_count(), 0u);
  EXPECT_EQ(none.edge_count(), 0u);
}

// The concurrent union-find against a breadth-first walk, and one worker against many.
TEST(AlgoComponents, UnionFindAgreesWithBreadthFirstWalk) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    // Sparse graphs (many components) and denser ones (one giant component).
    const std::uint32_t n = 5000 * seed;
    const GraphFrame g = random_graph(n, seed % 2 ? n / 2 : 3 * n, seed);
    const auto many = components_of(g);
    std::vector<std::uint32_t> one;
    {
      pool::SingleWorkerScope single;
      one = components_of(g);
    }
    EXPECT_EQ(one, many);
    const auto local = algo::local_of_rows(g);
    const auto ref = algo::reference::components(local, g.local_node_rows(),
                                                 algo::out_view(g.edges()),
                                                 algo::in_view(g.edges()));
    EXPECT_EQ(many, ref) << seed;
  }
  // Endpoints that are not nodes (a graph without the endpoint check) join nothing.
  const GraphFrame full = random_graph(3000, 9000, 7);
  std::vector<std::string> half;
  for (std::uint32_t r = 0; r < full.node_count(); r += 2) half.emplace_back(full.nodes().id_at(r));
  const GraphFrame g = GraphFrame::new_unchecked(nodes_of(half), full.edges());
  const auto local = algo::local_of_rows(g);
  EXPECT_EQ(components_of(g), algo::reference::components(local, g.local_node_rows(),
                                                         algo::out_view(g.edges()),
                                                         algo::in_view(g.edges())));
}

}  // namespace
}  // namespace vormid::testing
