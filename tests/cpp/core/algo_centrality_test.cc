#include <gtest/gtest.h>

#include "algo_fixtures.hpp"
#include "core/algo/centrality.hpp"
#include "core/algo/reference.hpp"
#include "core/util/pool.hpp"

namespace vormid::testing {
namespace {

using D = std::vector<double>;

D degree(const GraphFrame& g, Direction d) {
  return f64_column(degree_centrality(g, d), "degree_centrality");
}

D betweenness(const GraphFrame& g, std::optional<std::string> weight_col = std::nullopt) {
  BetweennessConfig c;
  c.weight_col = std::move(weight_col);
  return f64_column(betweenness_centrality_with_config(g, c), "betweenness");
}

TEST(AlgoCentrality, DegreeCentrality) {
  const auto fan = graph_of({"a", "b", "c"}, {{"a", "b"}, {"a", "c"}});
  EXPECT_EQ(degree(fan, Direction::Out), (D{1.0, 0.0, 0.0}));
  EXPECT_EQ(degree(fan, Direction::In), (D{0.0, 0.5, 0.5}));
  EXPECT_EQ(degree(fan, Direction::Both), (D{0.5, 0.25, 0.25}));
  EXPECT_EQ(degree(fan, Direction::None), (D{0.5, 0.25, 0.25}));
  // A self-loop counts once each way; a node without edges has 0.
  const auto loop = graph_of({"a", "b", "z"}, {{"a", "a"}, {"a", "b"}});
  EXPECT_EQ(degree(loop, Direction::Out), (D{1.0, 0.0, 0.0}));
  EXPECT_EQ(degree(loop, Direction::Both), (D{0.75, 0.25, 0.0}));
  EXPECT_EQ(degree(graph_of({"a"}, {{"a", "a"}}), Direction::Both), D{0.0});
  expect_metric_table(fan, degree_centrality(fan, Direction::In), "degree_centrality",
                      *arrow::float64());
}

TEST(AlgoCentrality, BetweennessByHand) {
  EXPECT_EQ(betweenness(graph_of({"a", "b", "c"}, {{"a", "b"}, {"b", "c"}})), (D{0, 0.5, 0}));
  EXPECT_EQ(betweenness(graph_of({"a", "b"}, {{"a", "b"}})), (D{0, 0}));
  EXPECT_EQ(betweenness(graph_of({"a"}, {})), D{0});
  EXPECT_EQ(betweenness(graph_of({}, {})), D{});
  // Parallel edges count paths twice, on both sides of the quotient.
  EXPECT_EQ(betweenness(graph_of({"a", "b", "c"}, {{"a", "b"}, {"a", "b"}, {"b", "c"}})),
            (D{0, 0.5, 0}));
  // Two equal routes a -> c share the dependency; a longer direct edge leaves it to b.
  auto weighted = [](const std::string& ac) {
    return betweenness(graph_of({"a", "b", "c"}, {{"a", "b"}, {"b", "c"}, {"a", "c"}},
                                {{"w", arr(arrow::int32(), "[1, 1, " + ac + "]")}}),
                       "w");
  };
  EXPECT_EQ(weighted("2"), (D{0, 0.25, 0}));
  EXPECT_EQ(weighted("3"), (D{0, 0.5, 0}));
  // The weight column is not looked at when there is nothing to compute.
  EXPECT_EQ(betweenness(graph_of({"a", "b"}, {}), "missing"), (D{0, 0}));
  expect_gf_error([] { betweenness(graph_of({"a", "b"}, {{"a", "b"}}), "missing"); },
                  ErrorKind::ColumnNotFound, "column not found: missing");
  const auto g = graph_of({"a", "b"}, {{"a", "b"}});
  expect_metric_table(g, betweenness_centrality_with_config(g, {}), "betweenness",
                      *arrow::float64());
}

// Values from an independent implementation (networkx, normalised for directed
// graphs) on a graph with a dangling node, a self-loop and an isolated node.
TEST(AlgoCentrality, BetweennessMatchesIndependentValues) {
  const auto g = graph_of({"a", "b", "c", "d", "e", "f"},
                          {{"a", "b"}, {"a", "c"}, {"b", "c"}, {"c", "a"}, {"d", "c"}, {"d", "d"}, {"e", "d"}},
                          {{"w", arr(arrow::float64(), "[1, 2, 0.5, 1, 3, 1, 1]")}});
  const D unweighted = {0.15, 0.0, 0.25, 0.15, 0.0, 0.0};
  const D weighted = {0.15, 0.05, 0.25, 0.15, 0.0, 0.0};
  const D u = betweenness(g), w = betweenness(g, "w");
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(u[i], unweighted[i], 1e-15) << i;
    EXPECT_NEAR(w[i], weighted[i], 1e-15) << i;
  }
}

TEST(AlgoCentrality, BetweennessWeightErrors) {
  // Local indices a 0, b 1, c 2, d 3. Row 1 (c -> a, NaN) comes first in row order,
  // but source a is the lowest source that meets a bad weight: at row 2 (b -> d).
  const std::vector<E> edges = {{"a", "b"}, {"c", "a"}, {"b", "d"}};
  auto run = [&](const std::string& json, std::shared_ptr<arrow::DataType> type = arrow::float64()) {
    betweenness(graph_of({"a", "b", "c", "d"}, edges, {{"w", arr(type, json)}}), "w");
  };
  expect_gf_error([&] { run("[1, NaN, -1]"); }, ErrorKind::NegativeWeight,
                  "negative weight encountered in column: w");
  expect_gf_error([&] { run("[1, NaN, 1]"); }, ErrorKind::TypeMismatch,
                  "type mismatch: weight column 'w' contains non-finite value at edge row 1");
  expect_gf_error([&] { run("[1, 1, null]"); }, ErrorKind::TypeMismatch,
                  "type mismatch: null weight in column 'w' at edge row 2");
  expect_gf_error([&] { run("[1, 1, 1]", arrow::uint8()); }, ErrorKind::TypeMismatch,
                  "type mismatch: weight column 'w' must be numeric, got UInt8");
  EXPECT_NO_THROW(run("[1, -0.0, 0]"));
}

// The block-ordered parallel kernel against one vector per source summed in order:
// weighted runs the same arithmetic and must match bit for bit; unweighted pulls the
// dependencies over successors and matches to rounding. One worker and many agree
// exactly either way. The graphs span several blocks of sources.
TEST(AlgoCentrality, BrandesAgreesWithReference) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const std::uint32_t n = 100 * seed + 37;
    const GraphFrame g = random_graph(n, 3 * n, seed);
    const algo::CsrView out = algo::out_view(g.edges());
    const auto wcol = std::static_pointer_cast<arrow::DoubleArray>(g.edges().column("w"));
    // Unweighted, then the weights, then the weights times 2^1021, whose path totals
    // overflow to +inf within a few hops.
    for (const double scale : {0.0, 1.0, 0x1p+1021}) {
      const bool weighted = scale != 0.0;
      std::vector<double> entry(out.edge_ids.size());
      for (std::size_t p = 0; p < entry.size(); ++p) entry[p] = wcol->Value(out.edge_ids[p]) * scale;
      const std::span<const double> lengths = weighted ? std::span<const double>(entry) : std::span<const double>();
      const auto many = algo::brandes(out, lengths);
      algo::BrandesResult one;
      {
        pool::SingleWorkerScope single;
        one = algo::brandes(out, lengths);
      }
      ASSERT_FALSE(many.bad_edge_row);
      EXPECT_EQ(one.totals, many.totals);
      const auto ref = algo::reference::betweenness(out, lengths);
      if (weighted) {
        EXPECT_EQ(many.totals, ref) << seed << " " << scale;
      } else {
        for (std::size_t i = 0; i < ref.size(); ++i) {
          ASSERT_NEAR(many.totals[i], ref[i], 1e-9 * std::max(1.0, ref[i])) << seed << " " << i;
        }
      }
    }
  }
}

// A chain of k diamonds h0 -> {a1, b1} -> h1 -> ... -> hk has 2^k shortest paths from
// end to end: past about 1024 diamonds the count overflows a double, and the
// quotients of counts turned into 0 or NaN. Exactly: a hub h_i lies on every path
// from the 3i nodes before it to the 3(k - i) after it; a middle node of diamond i on
// half the paths from the 3i - 2 nodes before it to the 3(k - i) + 1 after it.
TEST(AlgoCentrality, PathCountsPastTheLargestDouble) {
  const std::size_t k = 1100;
  std::vector<std::string> ids{"h0"};
  std::vector<E> edges;
  for (std::size_t i = 1; i <= k; ++i) {
    ids.push_back(node_name("a", i));
    ids.push_back(node_name("b", i));
    ids.push_back(node_name("h", i));
    for (const char* mid : {"a", "b"}) {
      edges.push_back({node_name("h", i - 1), node_name(mid, i)});
      edges.push_back({node_name(mid, i), node_name("h", i)});
    }
  }
  std::string ones = "[1";
  for (std::size_t e = 1; e < edges.size(); ++e) ones += ", 1";
  const auto g = graph_of(ids, edges, {{"w", arr(arrow::float64(), ones + "]")}});
  const double n = static_cast<double>(ids.size());
  const double scale = (n - 1) * (n - 2);
  for (const std::optional<std::string> weight_col : {std::optional<std::string>{}, std::optional<std::string>{"w"}}) {
    const D got = betweenness(g, weight_col);
    for (std::size_t i = 1; i < k; ++i) {
      const double di = static_cast<double>(i), rest = static_cast<double>(k - i);
      ASSERT_NEAR(got[3 * i], 9.0 * di * rest / scale, 1e-12) << i;
      ASSERT_NEAR(got[3 * i - 2], (3.0 * di - 2.0) * (3.0 * rest + 1.0) / 2.0 / scale, 1e-12) << i;
      ASSERT_EQ(got[3 * i - 1], got[3 * i - 2]) << i;
    }
  }
  // The fast kernel and the reference fall back alike: weighted bit for bit.
  const algo::CsrView out = algo::out_view(g.edges());
  const std::vector<double> unit(out.edge_ids.size(), 1.0);
  EXPECT_EQ(algo::brandes(out, unit).totals, algo::reference::betweenness(out, unit));
}

TEST(AlgoCentrality, HasPath) {
  const auto g = graph_of({"a", "b", "c", "z"}, {{"a", "b"}, {"b", "c"}});
  EXPECT_TRUE(has_path(g, "a", "a", 0));
  EXPECT_TRUE(has_path(g, "z", "z", std::nullopt));
  EXPECT_FALSE(has_path(g, "a", "b", 0));
  EXPECT_TRUE(has_path(g, "a", "b", 1));
  EXPECT_FALSE(has_path(g, "a", "c", 1));
  EXPECT_TRUE(has_path(g, "a", "c", 2));
  EXPECT_TRUE(has_path(g, "a", "c", std::nullopt));
  EXPECT_FALSE(has_path(g, "c", "a", std::nullopt));  // edges are followed _src -> _dst
  EXPECT_FALSE(has_path(g, "a", "z", std::nullopt));
  expect_gf_error([&] { has_path(g, "x", "y", 1); }, ErrorKind::NodeNotFound, "node not found: x");
  expect_gf_error([&] { has_path(g, "a", "y", 1); }, ErrorKind::NodeNotFound, "node not found: y");
  // A cycle back to the source does not end the search early.
  const auto ring = graph_of({"a", "b", "c", "d"}, {{"a", "b"}, {"b", "a"}, {"b", "c"}, {"c", "d"}});
  EXPECT_TRUE(has_path(ring, "a", "d", 3));
  EXPECT_FALSE(has_path(ring, "a", "d", 2));
}

}  // namespace
}  // namespace vormid::testing
