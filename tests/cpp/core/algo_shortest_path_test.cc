#include <gtest/gtest.h>

#include "algo_fixtures.hpp"
#include "core/algo/centrality.hpp"
#include "core/algo/reference.hpp"
#include "core/algo/shortest_path.hpp"

namespace vormid::testing {
namespace {

using Path = std::vector<std::string>;
using Paths = std::vector<Path>;

ShortestPathConfig cfg(Direction d = Direction::Out, std::optional<std::string> w = std::nullopt,
                       EdgeTypeSpec types = EdgeTypeSpec::any()) {
  ShortestPathConfig c;
  c.direction = d;
  c.weight_col = std::move(w);
  c.edge_type = std::move(types);
  return c;
}

TEST(AlgoShortestPath, DirectionsAndEndpoints) {
  const auto g = graph_of({"a", "b", "c", "z"}, {{"a", "b"}, {"b", "c"}});
  EXPECT_EQ(shortest_path(g, "a", "c", cfg()), (Path{"a", "b", "c"}));
  EXPECT_EQ(shortest_path(g, "a", "c", cfg(Direction::In)), std::nullopt);
  EXPECT_EQ(shortest_path(g, "c", "a", cfg(Direction::In)), (Path{"c", "b", "a"}));
  EXPECT_EQ(shortest_path(g, "c", "a", cfg(Direction::Both)), (Path{"c", "b", "a"}));
  EXPECT_EQ(shortest_path(g, "c", "a", cfg(Direction::None)), (Path{"c", "b", "a"}));
  EXPECT_EQ(all_shortest_paths(g, "c", "a", cfg(Direction::In)), (Paths{{"c", "b", "a"}}));
  // Equal ids, even for a node without edges; a node without edges as target.
  EXPECT_EQ(shortest_path(g, "z", "z", cfg()), (Path{"z"}));
  EXPECT_EQ(all_shortest_paths(g, "z", "z", cfg()), (Paths{{"z"}}));
  EXPECT_EQ(shortest_path(g, "a", "z", cfg()), std::nullopt);
  EXPECT_EQ(all_shortest_paths(g, "a", "z", cfg()), Paths{});
  expect_gf_error([&] { shortest_path(g, "x", "y", cfg()); }, ErrorKind::NodeNotFound,
                  "node not found: x");
  expect_gf_error([&] { all_shortest_paths(g, "a", "y", cfg()); }, ErrorKind::NodeNotFound,
                  "node not found: y");
}

TEST(AlgoShortestPath, TiesGoToTheSmallerIndex) {
  // b is numbered before c: both routes a -> d are shortest.
  const auto g = graph_of({"a", "b", "c", "d"}, {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}});
  EXPECT_EQ(shortest_path(g, "a", "d", cfg()), (Path{"a", "b", "d"}));
  EXPECT_EQ(all_shortest_paths(g, "a", "d", cfg()), (Paths{{"a", "b", "d"}, {"a", "c", "d"}}));
  // Numbered the other way round (c first), c's route wins the tie.
  const auto h = graph_of({"a", "b", "c", "d"}, {{"a", "c"}, {"a", "b"}, {"c", "d"}, {"b", "d"}});
  EXPECT_EQ(shortest_path(h, "a", "d", cfg()), (Path{"a", "c", "d"}));
  EXPECT_EQ(all_shortest_paths(h, "a", "d", cfg()), (Paths{{"a", "c", "d"}, {"a", "b", "d"}}));
  // The same with weights, through Dijkstra's queue.
  const auto hw = graph_of({"a", "b", "c", "d"}, {{"a", "c"}, {"a", "b"}, {"c", "d"}, {"b", "d"}},
                           {{"w", arr(arrow::float64(), "[0.5, 1.5, 1.5, 0.5]")}});
  EXPECT_EQ(shortest_path(hw, "a", "d", cfg(Direction::Out, "w")), (Path{"a", "c", "d"}));
}

TEST(AlgoShortestPath, WeightsAndTypes) {
  auto g = [](const std::string& ac) {
    return graph_of({"a", "b", "c"}, {{"a", "b", "R"}, {"b", "c", "R"}, {"a", "c", "S"}},
                    {{"w", arr(arrow::float64(), "[1, 1, " + ac + "]")}});
  };
  EXPECT_EQ(shortest_path(g("3"), "a", "c", cfg(Direction::Out, "w")), (Path{"a", "b", "c"}));
  EXPECT_EQ(shortest_path(g("3"), "a", "c", cfg()), (Path{"a", "c"}));
  // Predecessors of c ascending: a (0) before b (1).
  EXPECT_EQ(all_shortest_paths(g("2"), "a", "c", cfg(Direction::Out, "w")),
            (Paths{{"a", "c"}, {"a", "b", "c"}}));
  EXPECT_EQ(all_shortest_paths(g("2"), "a", "c", cfg()), (Paths{{"a", "c"}}));
  // Types: only R edges, only S edges, neither.
  EXPECT_EQ(shortest_path(g("1"), "a", "c", cfg(Direction::Out, std::nullopt, EdgeTypeSpec::single("R"))),
            (Path{"a", "b", "c"}));
  EXPECT_EQ(shortest_path(g("1"), "b", "c",
                          cfg(Direction::Out, std::nullopt, EdgeTypeSpec::single("S"))),
            std::nullopt);
  EXPECT_EQ(all_shortest_paths(g("1"), "a", "c",
                               cfg(Direction::Out, "w", EdgeTypeSpec::multiple({"S", "X"}))),
            (Paths{{"a", "c"}}));
  EXPECT_EQ(shortest_path(g("1"), "a", "c", cfg(Direction::Out, std::nullopt, EdgeTypeSpec::multiple({}))),
            std::nullopt);
}

TEST(AlgoShortestPath, WeightErrors) {
  const std::vector<E> edges = {{"a", "b"}, {"b", "c"}, {"x", "y"}};
  auto g = [&](const std::string& json, std::shared_ptr<arrow::DataType> type = arrow::float64()) {
    return graph_of({"a", "b", "c", "x", "y"}, edges, {{"w", arr(type, json)}});
  };
  const auto w = cfg(Direction::Out, "w");
  expect_gf_error([&] { shortest_path(g("[null, 1, 1]"), "a", "c", w); }, ErrorKind::TypeMismatch,
                  "type mismatch: null weight in column 'w' at edge row 0");
  expect_gf_error([&] { all_shortest_paths(g("[1, Inf, 1]"), "a", "c", w); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: weight column 'w' contains non-finite value at edge row 1");
  expect_gf_error([&] { shortest_path(g("[1, -2, 1]"), "a", "c", w); }, ErrorKind::NegativeWeight,
                  "negative weight encountered in column: w");
  // An edge the search never relaxes may hold anything.
  EXPECT_EQ(shortest_path(g("[1, 1, null]"), "a", "c", w), (Path{"a", "b", "c"}));
  // A bad column fails before any search, even for equal ids.
  expect_gf_error([&] { shortest_path(g(R"(["1", "1", "1"])", arrow::utf8()), "a", "a", w); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: weight column 'w' must be numeric, got Utf8");
  expect_gf_error([&] { all_shortest_paths(g("[1, 1, 1]"), "a", "a", cfg(Direction::Out, "v")); },
                  ErrorKind::ColumnNotFound, "column not found: v");
}

// Zero-weight cycles: both searches end, and every path they return is shortest.
TEST(AlgoShortestPath, ZeroWeightCyclesEnd) {
  const auto g = graph_of({"a", "b", "c", "d"},
                          {{"a", "b"}, {"b", "a"}, {"b", "b"}, {"b", "c"}, {"c", "b"}, {"c", "d"}, {"a", "c"}},
                          {{"w", arr(arrow::float64(), "[0, 0, 0, 0, 0, 1, 0]")}});
  const auto w = cfg(Direction::Out, "w");
  const auto one = shortest_path(g, "a", "d", w);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->front(), "a");
  EXPECT_EQ(one->back(), "d");
  const Paths all = all_shortest_paths(g, "a", "d", w);
  EXPECT_EQ(all, (Paths{{"a", "c", "d"}, {"a", "b", "c", "d"}}));
  EXPECT_EQ(all_shortest_paths(g, "d", "a", cfg(Direction::Both, "w")),
            (Paths{{"d", "c", "b", "a"}, {"d", "c", "a"}}));
}

// A zero-weight edge back into a node already taken from the queue must not make the
// smaller-index node its predecessor: here b (index 0) reaches c again at c's own
// distance after c was settled from s; c -> b -> c would then loop for ever.
TEST(AlgoShortestPath, SettledPredecessorIsKept) {
  const auto g = graph_of({"s", "b", "c", "t"}, {{"b", "c"}, {"s", "c"}, {"c", "b"}, {"c", "t"}},
                          {{"w", arr(arrow::float64(), "[0, 0, 0, 1]")}});
  EXPECT_EQ(shortest_path(g, "s", "t", cfg(Direction::Out, "w")), (Path{"s", "c", "t"}));
  EXPECT_EQ(all_shortest_paths(g, "s", "t", cfg(Direction::Out, "w")), (Paths{{"s", "c", "t"}}));
}

// Path totals that overflow to +inf are distances of reached nodes. Two such totals
// neither improve on nor tie with each other: a node at +inf keeps the predecessor
// that reached it first, in the queue's (distance, index) order, and one path, all
// paths and betweenness follow that same edge; a finite total beats +inf. `between`
// is the betweenness by node row (Out only; empty: not checked).
TEST(AlgoShortestPath, TotalsPastTheLargestDouble) {
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<E> edges;
    const char* weights;
    std::string from, to;
    Direction direction;
    Paths all;  // the first is also the one path
    std::vector<double> between;
  };
  const std::vector<std::string> abcd = {"a", "b", "c", "d"};
  const std::vector<E> diamond = {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}};
  const std::vector<Case> cases = {
      {"chain", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}}, "[1.7e308, 1.7e308]", "a", "c",
       Direction::Out, {{"a", "b", "c"}}, {0, 0.5, 0}},
      {"chain walked in", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}}, "[1.7e308, 1.7e308]", "c", "a",
       Direction::In, {{"c", "b", "a"}}, {}},
      {"chain walked both ways", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}}, "[1.7e308, 1.7e308]", "c",
       "a", Direction::Both, {{"c", "b", "a"}}, {}},
      // Both routes overflow: b, settled first, reaches d first.
      {"diamond at inf", abcd, diamond, "[1.7e308, 1.7e308, 1.7e308, 1.7e308]", "a", "d",
       Direction::Out, {{"a", "b", "d"}}, {0, 1.0 / 6, 0, 0}},
      // The route over c stays finite (1.5e308) and beats the one over b.
      {"finite beats inf", abcd, diamond, "[1.7e308, 1e308, 1.7e308, 5e307]", "a", "d",
       Direction::Out, {{"a", "c", "d"}}, {0, 0, 1.0 / 6, 0}},
      // Equal finite routes s -> m, then a total that overflows: both are kept.
      {"ties before inf", {"s", "x", "y", "m", "u", "t"},
       {{"s", "x"}, {"s", "y"}, {"x", "m"}, {"y", "m"}, {"m", "u"}, {"u", "t"}},
       "[1, 1, 1, 1, 1.7e308, 1.7e308]", "s", "t", Direction::Out,
       {{"s", "x", "m", "u", "t"}, {"s", "y", "m", "u", "t"}}, {0, 0.075, 0.075, 0.3, 0.2, 0}},
      // A zero-weight cycle among nodes at +inf closes no predecessor cycle.
      {"zero cycle at inf", {"a", "b", "c", "d", "t"},
       {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "c"}, {"d", "t"}},
       "[1.7e308, 1.7e308, 0, 0, 1]", "a", "t", Direction::Out, {{"a", "b", "c", "d", "t"}}, {}},
  };
  for (const Case& c : cases) {
    const auto g = graph_of(c.ids, c.edges, {{"w", arr(arrow::float64(), c.weights)}});
    const auto w = cfg(c.direction, "w");
    EXPECT_EQ(shortest_path(g, c.from, c.to, w), c.all.front()) << c.name;
    EXPECT_EQ(all_shortest_paths(g, c.from, c.to, w), c.all) << c.name;
    if (c.between.empty()) continue;
    BetweennessConfig bc;
    bc.weight_col = "w";
    const auto got = f64_column(betweenness_centrality_with_config(g, bc), "betweenness");
    ASSERT_EQ(got.size(), c.between.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.between[i], 1e-15) << c.name << " " << i;
  }
}

// Path enumeration walks an explicit stack: a chain far deeper than the call stack
// could follow recursively.
TEST(AlgoShortestPath, LongChain) {
  const std::size_t n = 100000;
  std::vector<std::string> ids;
  std::vector<E> edges;
  for (std::size_t i = 0; i < n; ++i) ids.push_back(node_name("v", i));
  for (std::size_t i = 0; i + 1 < n; ++i) edges.push_back({ids[i], ids[i + 1]});
  const auto g = graph_of(ids, edges);
  const Paths all = all_shortest_paths(g, ids.front(), ids.back(), cfg());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], ids);
  EXPECT_EQ(shortest_path(g, ids.back(), ids.front(), cfg(Direction::In)),
            Path(ids.rbegin(), ids.rend()));
}

// Unit weights: the level-wise search gives exactly Dijkstra's path (ties included),
// in every direction and with a type filter.
TEST(AlgoShortestPath, BreadthFirstMatchesDijkstra) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    const GraphFrame g = random_graph(300, 700, seed, false);
    const auto filter = algo::edge_filter(g.edges(), EdgeTypeSpec::single("A"));
    for (Direction d : {Direction::Out, Direction::In, Direction::Both}) {
      for (const algo::EdgeFilter* f : {static_cast<const algo::EdgeFilter*>(nullptr), &*filter}) {
        const algo::Adjacency adj = algo::directed_adjacency(g.edges(), d, f);
        for (std::uint32_t s = 0; s < 20; ++s) {
          for (std::uint32_t t = 20; t < 60; ++t) {
            ASSERT_EQ(algo::reference::bfs_single(adj, s, t),
                      algo::reference::dijkstra_single(adj, s, t, nullptr))
                << seed << " " << s << " " << t;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vormid::testing
