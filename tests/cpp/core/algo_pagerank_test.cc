#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "algo_fixtures.hpp"
#include "core/algo/pagerank.hpp"
#include "core/algo/reference.hpp"
#include "core/util/pool.hpp"

namespace vormid::testing {
namespace {

PageRankConfig cfg(double damping = 0.85, std::size_t max_iter = 100, double epsilon = 1e-6,
                   std::optional<std::string> weight_col = std::nullopt) {
  PageRankConfig c;
  c.damping = damping;
  c.max_iter = max_iter;
  c.epsilon = epsilon;
  c.weight_col = std::move(weight_col);
  return c;
}

TEST(AlgoPageRank, ConfigChecksInOrderWithExactMessages) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    PageRankConfig config;
    std::string text;
  };
  const Case cases[] = {
      {cfg(0.0), "invalid config: damping must be in (0.0, 1.0), got 0"},
      {cfg(1.0), "invalid config: damping must be in (0.0, 1.0), got 1"},
      {cfg(-0.0), "invalid config: damping must be in (0.0, 1.0), got -0"},
      {cfg(1.5), "invalid config: damping must be in (0.0, 1.0), got 1.5"},
      {cfg(nan), "invalid config: damping must be in (0.0, 1.0), got NaN"},
      {cfg(0.0, 0), "invalid config: damping must be in (0.0, 1.0), got 0"},  // damping first
      {cfg(0.5, 0), "invalid config: max_iter must be > 0"},
      {cfg(0.5, 0, 0.0), "invalid config: max_iter must be > 0"},
      {cfg(0.5, 10, 0.0), "invalid config: epsilon must be > 0.0, got 0"},
      {cfg(0.5, 10, -1e-7), "invalid config: epsilon must be > 0.0, got -0.0000001"},
      {cfg(0.5, 10, nan), "invalid config: epsilon must be > 0.0, got NaN"},
      {cfg(0.5, 10, -inf), "invalid config: epsilon must be > 0.0, got -inf"},
  };
  // A graph without nodes is checked too.
  for (const auto& g : {graph_of({}, {}), graph_of({"a", "b"}, {{"a", "b"}})}) {
    for (const Case& c : cases) {
      expect_gf_error([&] { pagerank(g, c.config); }, ErrorKind::InvalidConfig, c.text);
    }
    EXPECT_NO_THROW(pagerank(g, cfg(0.5, 10, inf)));
  }
}

TEST(AlgoPageRank, WeightColumnErrors) {
  const std::vector<std::string> ids = {"a", "b", "c", "d"};
  const std::vector<E> edges = {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}, {"a", "c"}};
  auto run = [&](const std::shared_ptr<arrow::Array>& w) {
    return pagerank(graph_of(ids, edges, {{"w", w}}), cfg(0.85, 100, 1e-6, "w"));
  };
  expect_gf_error([&] { pagerank(graph_of(ids, edges), cfg(0.85, 100, 1e-6, "w")); },
                  ErrorKind::ColumnNotFound, "column not found: w");
  expect_gf_error([&] { run(arr(arrow::uint32(), "[1, 2, 3, 4, 5]")); }, ErrorKind::TypeMismatch,
                  "type mismatch: weight column 'w' must be numeric, got UInt32");
  expect_gf_error([&] { run(arr(arrow::utf8(), R"(["1", "2", "3", "4", "5"])")); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: weight column 'w' must be numeric, got Utf8");
  expect_gf_error([&] { run(arr(arrow::float64(), "[1, 2, 3, null, -1]")); },
                  ErrorKind::TypeMismatch, "type mismatch: null weight in column 'w' at edge row 3");
  expect_gf_error([&] { run(arr(arrow::float64(), "[1, Inf, 3, null, 1]")); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: non-finite weight in column 'w' at edge row 1");
  expect_gf_error([&] { run(arr(arrow::float32(), "[1, 2, NaN, 1, 1]")); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: non-finite weight in column 'w' at edge row 2");
  expect_gf_error([&] { run(arr(arrow::int16(), "[1, 2, 3, 4, -5]")); },
                  ErrorKind::NegativeWeight, "negative weight encountered in column: w");
  for (const auto& type : {arrow::int8(), arrow::int16(), arrow::int32(), arrow::int64(),
                           arrow::float32(), arrow::float64()}) {
    EXPECT_NO_THROW(run(arr(type, "[0, 1, 2, 0, 3]"))) << type->ToString();
  }
}

TEST(AlgoPageRank, SmallGraphsByHand) {
  // No edges: every node is dangling and keeps 1/n after one iteration.
  auto no_edges = pagerank(graph_of({"a", "b", "c", "d"}, {}), cfg());
  for (double r : f64_column(no_edges, "pagerank")) EXPECT_NEAR(r, 0.25, 1e-15);
  // One node with a self-loop: (1 - d) + d.
  auto loop = pagerank(graph_of({"a"}, {{"a", "a"}}), cfg());
  EXPECT_EQ(f64_column(loop, "pagerank"), std::vector<double>{1.0});
  // max_iter 1 stops after one iteration whatever the change: a -> b from (1/2, 1/2)
  // gives a = 0.075 + 0.2125, b = 0.075 + 0.2125 + 0.425.
  auto one = f64_column(pagerank(graph_of({"a", "b"}, {{"a", "b"}}), cfg(0.85, 1)), "pagerank");
  EXPECT_DOUBLE_EQ(one[0], 0.2875);
  EXPECT_DOUBLE_EQ(one[1], 0.7125);
  // Edges of weight 0 pass nothing and leave their source dangling: b keeps the
  // teleport share only, like a.
  auto zero = f64_column(
      pagerank(graph_of({"a", "b"}, {{"a", "b"}}, {{"w", arr(arrow::float64(), "[0]")}}),
               cfg(0.85, 100, 1e-12, "w")),
      "pagerank");
  EXPECT_DOUBLE_EQ(zero[0], 0.5);
  EXPECT_DOUBLE_EQ(zero[1], 0.5);
}

// Values from an independent implementation (networkx, tolerance 1e-15) on a graph
// with a parallel edge, a self-loop, a dangling node and an isolated one.
TEST(AlgoPageRank, MatchesIndependentValues) {
  const auto g = graph_of(
      {"a", "b", "c", "d", "e", "f"},
      {{"a", "b"}, {"a", "c"}, {"b", "c"}, {"b", "c"}, {"c", "a"}, {"d", "c"}, {"d", "d"}, {"e", "d"}},
      {{"w", arr(arrow::float64(), "[1, 2, 1, 0.5, 1, 3, 1, 1]")}});
  const std::vector<double> unweighted = {0.32795952811434526, 0.16850901304082902,
                                          0.35156860532013207, 0.09371042634022794,
                                          0.02912621359223301, 0.02912621359223301};
  const std::vector<double> weighted = {0.35712765528148577, 0.13031238258865432,
                                        0.3858840490461797,  0.06842348589921404,
                                        0.02912621359223301, 0.02912621359223301};
  auto u = f64_column(pagerank(g, cfg(0.85, 1000, 1e-14)), "pagerank");
  auto w = f64_column(pagerank(g, cfg(0.85, 1000, 1e-14, "w")), "pagerank");
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(u[i], unweighted[i], 1e-12) << i;
    EXPECT_NEAR(w[i], weighted[i], 1e-12) << i;
  }
}

TEST(AlgoPageRank, OutputTableShape) {
  // A `_label` field that is non-nullable and carries metadata is copied whole.
  auto nodes = node_batch({"x", "y", "z"});
  auto label_field = arrow::field("_label", labels_type(), false,
                                  arrow::key_value_metadata({"k"}, {"v"}));
  auto batch = arrow::RecordBatch::Make(
      arrow::schema({nodes->schema()->field(0), label_field}), 3,
      {nodes->column(0), nodes->column(1)});
  const auto g = GraphFrame::create(NodeFrame::from_record_batch(batch),
                                    edges_of({{"z", "x"}, {"x", "y"}}));
  const NodeFrame out = pagerank(g, cfg());
  expect_metric_table(g, out, "pagerank", *arrow::float64());
  EXPECT_EQ(ids_of(out), (std::vector<std::string>{"x", "y", "z"}));

  const NodeFrame empty = pagerank(graph_of({}, {}), cfg());
  EXPECT_EQ(empty.num_rows(), 0u);
  EXPECT_EQ(empty.column_names(), (std::vector<std::string>{"_id", "_label", "pagerank"}));
}

// The parallel iteration against the plain one: bit for bit within one reduction
// block, and on larger graphs equal for one worker and for many.
TEST(AlgoPageRank, ParallelIterationAgreesWithReference) {
  for (std::uint32_t n : {50u, 3000u, 20000u}) {
    const GraphFrame g = random_graph(n, n * 6, n);
    const algo::EdgeRows rows = algo::edge_endpoint_rows(g);
    const auto w = std::static_pointer_cast<arrow::DoubleArray>(g.edges().column("w"));
    const std::vector<double> weights(w->raw_values(), w->raw_values() + w->length());
    for (bool weighted : {false, true}) {
      const std::optional<std::string> col = weighted ? std::optional<std::string>("w") : std::nullopt;
      const auto many = f64_column(pagerank(g, cfg(0.85, 200, 1e-10, col)), "pagerank");
      std::vector<double> one;
      {
        pool::SingleWorkerScope single;
        one = f64_column(pagerank(g, cfg(0.85, 200, 1e-10, col)), "pagerank");
      }
      EXPECT_EQ(one, many) << n;
      const auto ref = algo::reference::pagerank(
          n, rows.src, rows.dst, weighted ? std::span<const double>(weights) : std::span<const double>(),
          0.85, 200, 1e-10);
      if (n <= 4096) {
        EXPECT_EQ(many, ref) << n;
      } else {
        for (std::uint32_t i = 0; i < n; ++i) ASSERT_NEAR(many[i], ref[i], 1e-15) << i;
      }
    }
  }
}

// Out-weights that overflow (1e308 + 1e308 = inf) used to make every term of their row
// w / inf = 0. A rank term is w (d r[i]) / out_weight[i]: only each weight's share of
// its row counts, so huge weights must rank as the same shares of small ones do. Each
// case gives huge weights and small ones of the same shares; `exact` where every row
// with edges overflows, so its weights become those shares exactly.
TEST(AlgoPageRank, HugeWeightsRankByTheirShares) {
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e"};
  const std::vector<E> edges = {{"a", "b"}, {"a", "c"}, {"b", "c"}, {"b", "a"},
                                {"c", "a"}, {"c", "d"}, {"c", "e"}, {"d", "e"}};
  struct Case {
    const char* huge;
    const char* shares;
    bool exact;
  };
  const Case cases[] = {
      // Rows a, b, c overflow, d (one edge) does not, e has none.
      {"[1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e308]", "[1, 1, 1, 1, 1, 1, 1, 1]", false},
      {"[1.7976931348623157e308, 1.7976931348623157e308, 9e307, 9e307, 1.5e308, 1.5e308, 1.5e308, 5]",
       "[1, 1, 1, 1, 1, 1, 1, 5]", true},
      {"[1.2e308, 0.6e308, 1e308, 1e308, 1.6e308, 0.8e308, 0.8e308, 1e300]", "[2, 1, 1, 1, 2, 1, 1, 7]",
       false},
      // A weight far below its row's largest counts for nothing next to it.
      {"[1e308, 1e308, 1e308, 1e308, 1e308, 1e308, 1e-300, 1]", "[1, 1, 1, 1, 1, 1, 0, 1]", false},
  };
  for (const Case& c : cases) {
    const auto huge = graph_of(ids, edges, {{"w", arr(arrow::float64(), c.huge)}});
    const auto small = graph_of(ids, edges, {{"w", arr(arrow::float64(), c.shares)}});
    const auto got = f64_column(pagerank(huge, cfg(0.85, 100, 1e-12, "w")), "pagerank");
    const auto want = f64_column(pagerank(small, cfg(0.85, 100, 1e-12, "w")), "pagerank");
    double sum = 0.0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      sum += got[i];
      EXPECT_NEAR(got[i], want[i], 1e-14) << c.huge << " " << i;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << c.huge;
    if (c.exact) EXPECT_EQ(got, want) << c.huge;
    // The reference kernel takes huge weights the same way, bit for bit.
    const algo::EdgeRows rows = algo::edge_endpoint_rows(huge);
    const auto w = std::static_pointer_cast<arrow::DoubleArray>(huge.edges().column("w"));
    const std::vector<double> weights(w->raw_values(), w->raw_values() + w->length());
    EXPECT_EQ(got, algo::reference::pagerank(5, rows.src, rows.dst, weights, 0.85, 100, 1e-12))
        << c.huge;
  }
}

// A random graph whose weights are scaled up until most rows overflow: the parallel
// iteration still matches the plain one bit for bit, and the ranks sum to 1.
TEST(AlgoPageRank, HugeWeightsAgreeWithReference) {
  const std::uint32_t n = 3000;
  // Weights of 2^1020 to 2^1022: rows whose weights add up past 2^1024 (about half
  // of them) overflow, the others keep their plain sums.
  const GraphFrame g = random_graph(n, n * 6, 5, true, 0x1p+1021);
  const algo::EdgeRows rows = algo::edge_endpoint_rows(g);
  const auto w = std::static_pointer_cast<arrow::DoubleArray>(g.edges().column("w"));
  const std::vector<double> huge(w->raw_values(), w->raw_values() + w->length());
  const auto many = f64_column(pagerank(g, cfg(0.85, 200, 1e-10, "w")), "pagerank");
  EXPECT_EQ(many, algo::reference::pagerank(n, rows.src, rows.dst, huge, 0.85, 200, 1e-10));
  double sum = 0.0;
  for (double r : many) sum += r;
  EXPECT_NEAR(sum, 1.0, 1e-9);
}

}  // namespace
}  // namespace vormid::testing
