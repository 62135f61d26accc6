#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "algo_fixtures.hpp"
#include "core/algo/community.hpp"
#include "core/algo/reference.hpp"
#include "core/util/pool.hpp"

namespace vormid::testing {
namespace {

using V = std::vector<std::uint32_t>;

V communities(const GraphFrame& g, std::optional<std::uint64_t> seed = std::nullopt,
              double resolution = 1.0) {
  CommunityConfig c;
  c.seed = seed;
  c.resolution = resolution;
  return u32_column(community_detection(g, c), "community_id");
}

// Modularity of a partition of an undirected multigraph given by its edge rows.
double modularity(const GraphFrame& g, const V& comm) {
  const algo::EdgeRows rows = algo::edge_endpoint_rows(g);
  const double m = static_cast<double>(rows.src.size());
  std::vector<double> degree(comm.size(), 0.0), tot(comm.size(), 0.0);
  double inside = 0.0;
  for (std::size_t k = 0; k < rows.src.size(); ++k) {
    degree[rows.src[k]] += 1;
    degree[rows.dst[k]] += 1;
    if (comm[rows.src[k]] == comm[rows.dst[k]]) inside += 1;
  }
  for (std::size_t i = 0; i < comm.size(); ++i) tot[comm[i]] += degree[i];
  double q = inside / m;
  for (double t : tot) q -= t * t / (4 * m * m);
  return q;
}

TEST(AlgoCommunity, ResolutionMustBeFiniteAndPositive) {
  const auto g = graph_of({"a", "b"}, {{"a", "b"}});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::string> cases[] = {
      {0.0, "0"}, {-0.0, "-0"}, {-1.0, "-1"}, {inf, "inf"}, {-inf, "-inf"}, {nan, "NaN"}};
  for (const auto& [r, shown] : cases) {
    expect_gf_error([&] { communities(g, std::nullopt, r); }, ErrorKind::InvalidConfig,
                    "invalid config: community_detection resolution must be finite and > 0.0, got " +
                        shown);
  }
  EXPECT_EQ(communities(g, std::nullopt, 1e-300), (V{0, 0}));
}

TEST(AlgoCommunity, SmallGraphs) {
  EXPECT_EQ(communities(graph_of({}, {})), V{});
  EXPECT_EQ(communities(graph_of({"a", "b", "c"}, {})), (V{0, 1, 2}));
  EXPECT_EQ(communities(graph_of({"a", "b"}, {{"a", "b"}})), (V{0, 0}));
  // Two disjoint triangles; a node without edges keeps a community of its own.
  const auto two = graph_of({"a", "b", "c", "d", "e", "f", "g"},
                            {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"d", "e"}, {"e", "f"}, {"f", "d"}});
  EXPECT_EQ(communities(two), (V{0, 0, 0, 1, 1, 1, 2}));
  const auto out = community_detection(two, {});
  expect_metric_table(two, out, "community_id", *arrow::uint32());
}

TEST(AlgoCommunity, FirstLevelWeights) {
  // Edges a -> b and b -> a make one pair of weight 2; a self-loop on a adds 1 to its
  // self-loop weight and 2 to its degree.
  const V src = {0, 1, 0, 2}, dst = {1, 0, 0, 1};
  const auto g = algo::WeightedGraph::from_edges(3, src, dst);
  EXPECT_EQ(g.total_weight, 4.0);
  EXPECT_EQ(g.self_loops, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(g.degree, (std::vector<double>{4, 3, 1}));
  EXPECT_EQ(g.offsets, (std::vector<std::uint64_t>{0, 1, 3, 4}));
  using L = std::vector<algo::Link>;
  EXPECT_EQ(g.links, (L{{1, 2}, {0, 2}, {2, 1}, {1, 1}}));
  // Aggregating {0, 1} and {2}: the pair weight 2 becomes internal weight.
  const auto c = g.compress(V{0, 0, 1}, 2);
  EXPECT_EQ(c.self_loops, (std::vector<double>{3, 0}));
  EXPECT_EQ(c.degree, (std::vector<double>{7, 1}));
  EXPECT_EQ(c.links, (L{{1, 1}, {0, 1}}));
  EXPECT_EQ(c.total_weight, 4.0);
}

// A node's own community is a candidate with the weight of its links to the other
// members, never with its self-loop weight (which is the same wherever it goes).
// Rows a, b, c; b and c carry self-loops and three edges between them. Offering b's
// self-loop weight as the value of staying kept b and c apart (modularity -0.1);
// merged they reach 0.
TEST(AlgoCommunity, SelfLoopWeightDoesNotInflateStaying) {
  const auto g = graph_of({"a", "b", "c"}, {{"b", "b"}, {"b", "c"}, {"c", "b"}, {"c", "b"}, {"c", "c"}});
  const V got = communities(g);
  EXPECT_EQ(got, (V{0, 1, 1}));
  EXPECT_NEAR(modularity(g, got), 0.0, 1e-15);
  EXPECT_GT(modularity(g, got), modularity(g, V{0, 1, 2}));
}

// A pass whose moves only tie with staying ends the local moving: such moves do not
// raise modularity, and repeating passes for them is how ties can chase each other
// for ever. Here the first pass improves, the second holds one tie move, and no third
// pass runs.
TEST(AlgoCommunity, TieOnlyPassEndsLocalMoving) {
  const V src = {3, 0, 1, 4, 1, 1, 2, 0}, dst = {2, 0, 1, 3, 4, 0, 0, 4};
  const auto g = algo::WeightedGraph::from_edges(5, src, dst);
  const algo::LocalMoving level = algo::louvain_phase1(g, nullptr, 1.0);
  EXPECT_EQ(level.passes, 2u);
  EXPECT_TRUE(level.moved);
  EXPECT_EQ(level.community, (V{0, 1, 0, 2, 2}));
}

TEST(AlgoCommunity, DeterministicAndSeeded) {
  const GraphFrame g = random_graph(400, 1600, 9);
  const V plain = communities(g);
  EXPECT_EQ(communities(g), plain);
  EXPECT_EQ(communities(g, 0), communities(g, 1));
  EXPECT_EQ(communities(g, 77), communities(g, 77));
  {
    // The first level is built on the pool; the result must not depend on it.
    pool::SingleWorkerScope single;
    EXPECT_EQ(communities(g), plain);
  }
  for (const V& c : {plain, communities(g, 5)}) {
    // Dense numbering by first appearance.
    std::uint32_t next = 0;
    for (std::uint32_t k : c) {
      ASSERT_LE(k, next);
      if (k == next) ++next;
    }
    EXPECT_GT(modularity(g, c), 0.3);
  }
}

// Seeds shuffle every pass's visiting order with the xorshift sequence (13, 7, 17),
// continued across passes and levels. On this graph the order decides: values from a
// direct transcription of the method.
TEST(AlgoCommunity, SeedShufflesTheVisitingOrder) {
  const std::vector<std::pair<int, int>> pairs = {
      {1, 5}, {7, 4}, {7, 4}, {7, 5}, {3, 6}, {3, 1}, {5, 5}, {0, 5}, {6, 6}, {3, 5},
      {6, 2}, {2, 2}, {1, 7}, {4, 0}, {3, 0}, {2, 4}, {0, 6}, {1, 4}, {1, 5}, {1, 4}};
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(node_name("v", i));
  std::vector<E> edges;
  for (const auto& [a, b] : pairs) edges.push_back({ids[a], ids[b]});
  const auto g = graph_of(ids, edges);
  EXPECT_EQ(communities(g), (V{0, 1, 2, 0, 1, 1, 0, 1}));
  EXPECT_EQ(communities(g, 0), (V{0, 1, 2, 0, 1, 1, 0, 1}));
  EXPECT_EQ(communities(g, 1), (V{0, 1, 2, 0, 1, 1, 0, 1}));
  EXPECT_EQ(communities(g, 7), (V{0, 1, 0, 0, 1, 1, 0, 1}));
  EXPECT_EQ(communities(g, 12345), (V{0, 1, 2, 0, 1, 0, 2, 1}));
}

// The fast levels against the reference method: the same floating-point sums in the
// same order, so the same communities on any graph, with and without a seed, at
// several resolutions: random multigraphs, a ring of cliques (many equal gains), a
// star and a graph of parallel edges and self-loops.
TEST(AlgoCommunity, SameCommunitiesAsTheReference) {
  std::vector<std::pair<std::uint32_t, std::pair<V, V>>> graphs;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    const std::uint32_t n = 50 + 150 * seed, m = n * (2 + seed % 4);
    V src, dst;
    for (std::uint32_t k = 0; k < m; ++k) {
      src.push_back(rng() % n);
      dst.push_back(rng() % (k % 5 == 0 ? n : std::min(n, (src.back() / 20 + 1) * 20)));
    }
    graphs.push_back({n, {src, dst}});
  }
  {
    V src, dst;  // ten 6-cliques in a ring
    for (std::uint32_t q = 0; q < 10; ++q) {
      for (std::uint32_t a = 0; a < 6; ++a) {
        for (std::uint32_t b = a + 1; b < 6; ++b) {
          src.push_back(q * 6 + a);
          dst.push_back(q * 6 + b);
        }
      }
      src.push_back(q * 6);
      dst.push_back(((q + 1) % 10) * 6 + 3);
    }
    graphs.push_back({60, {src, dst}});
  }
  graphs.push_back({7, {V{0, 0, 0, 0, 0, 0, 1, 1, 1}, V{1, 2, 3, 4, 5, 6, 1, 2, 2}}});
  for (const auto& [n, edges] : graphs) {
    for (const std::optional<std::uint64_t> seed : {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{3}}) {
      for (const double resolution : {1.0, 0.5, 2.0}) {
        const V want = algo::reference::louvain(n, edges.first, edges.second, seed, resolution);
        const V got = algo::louvain(algo::WeightedGraph::from_edges(n, edges.first, edges.second),
                                    seed, resolution);
        ASSERT_EQ(got, want) << n << " " << seed.has_value() << " " << resolution;
      }
    }
  }
}

}  // namespace
}  // namespace vormid::testing
