#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <set>

#include <gtest/gtest.h>

#include "algo_fixtures.hpp"
#include "core/algo/sampling.hpp"
#include "core/util/pool.hpp"

namespace vormid::testing {
namespace {

using U = std::vector<std::uint32_t>;
using Ids = std::vector<std::string>;

SamplingConfig sampling(std::vector<std::size_t> fan_out, std::size_t hops, bool replace = false,
                        Direction d = Direction::Out, EdgeTypeSpec types = EdgeTypeSpec::any()) {
  SamplingConfig c;
  c.fan_out = std::move(fan_out);
  c.hops = hops;
  c.replace = replace;
  c.direction = d;
  c.edge_type = std::move(types);
  return c;
}

TEST(AlgoSampling, ConfigChecks) {
  const auto g = graph_of({"a"}, {});
  expect_gf_error([&] { sample_neighbors(g, Ids{"zz"}, sampling({}, 1)); },
                  ErrorKind::InvalidConfig,
                  "invalid config: sample_neighbors requires fan_out.len() >= hops (got "
                  "fan_out.len() = 0, hops = 1)");
  expect_gf_error([&] { sample_neighbors(g, Ids{"zz"}, sampling({3, 0}, 2)); },
                  ErrorKind::InvalidConfig,
                  "invalid config: sample_neighbors fan_out entries for active hops must be > 0");
  EXPECT_NO_THROW(sample_neighbors(g, Ids{"a"}, sampling({5, 0}, 1)));
  EXPECT_NO_THROW(sample_neighbors(g, Ids{"a"}, sampling({}, 0)));
}

TEST(AlgoSampling, SeedsAndFullDraws) {
  // Local indices: a 0, b 1, c 2, d 3; z has no edges.
  const auto g = graph_of({"a", "b", "c", "d", "z"},
                          {{"a", "b"}, {"a", "c"}, {"a", "b"}, {"b", "d"}, {"c", "d"}});
  // hops 0: the resolvable seeds, each once.
  auto none = sample_neighbors(g, Ids{"b", "z", "a", "b"}, sampling({}, 0));
  EXPECT_EQ(none.node_indices, (U{1, 0}));
  EXPECT_EQ(none.node_row_ids, (U{1, 0}));
  EXPECT_TRUE(none.edge_src.empty());
  expect_gf_error([&] { sample_neighbors(g, Ids{"a", "nope"}, sampling({1}, 1)); },
                  ErrorKind::NodeNotFound, "node not found: nope");

  // A fan-out at least the candidate count draws every incident edge once, in
  // adjacency order (by neighbour, then row); parallel edges are two candidates.
  auto all = sample_neighbors(g, Ids{"a", "a"}, sampling({10, 10}, 2));
  EXPECT_EQ(all.edge_src, (U{0, 0, 0, 1, 1, 2}));
  EXPECT_EQ(all.edge_dst, (U{1, 1, 2, 3, 3, 3}));
  EXPECT_EQ(all.edge_row_ids, (U{0, 2, 1, 3, 3, 4}));
  EXPECT_EQ(all.node_indices, (U{0, 1, 2, 3}));
  EXPECT_EQ(all.node_row_ids, (U{0, 1, 2, 3}));

  // With replacement and one candidate, three identical draws, three frontier entries.
  auto rep = sample_neighbors(g, Ids{"b"}, sampling({3, 1}, 2, true));
  EXPECT_EQ(rep.edge_src, (U{1, 1, 1}));
  EXPECT_EQ(rep.edge_dst, (U{3, 3, 3}));
  EXPECT_EQ(rep.node_indices, (U{1, 3}));
}

TEST(AlgoSampling, CandidatesAndFilters) {
  // A self-loop is one candidate under Both; a -> b and b -> a are two.
  const auto g = graph_of({"a", "b"}, {{"a", "a", "L"}, {"a", "b", "X"}, {"b", "a", "Y"}});
  for (Direction d : {Direction::Both, Direction::None}) {
    auto s = sample_neighbors(g, Ids{"a"}, sampling({10}, 1, false, d));
    EXPECT_EQ(s.edge_row_ids, (U{0, 1, 2})) << static_cast<int>(d);
  }
  auto in = sample_neighbors(g, Ids{"a"}, sampling({10}, 1, false, Direction::In));
  EXPECT_EQ(in.edge_row_ids, (U{0, 2}));
  auto typed = sample_neighbors(g, Ids{"a"}, sampling({10}, 1, false, Direction::Both,
                                                      EdgeTypeSpec::multiple({"Y", "L"})));
  EXPECT_EQ(typed.edge_row_ids, (U{0, 2}));
  // An empty type list selects nothing: seeds only, walks stay at their start.
  auto nothing = sample_neighbors(g, Ids{"b"}, sampling({10}, 1, false, Direction::Both,
                                                        EdgeTypeSpec::multiple({})));
  EXPECT_EQ(nothing.node_indices, U{1});
  EXPECT_TRUE(nothing.edge_row_ids.empty());
  EXPECT_EQ(random_walk(g, Ids{"b"}, 5, 2, Direction::Both, EdgeTypeSpec::multiple({})),
            (std::vector<U>{{1}, {1}}));
}

TEST(AlgoSampling, DrawnPositions) {
  algo::Rng& rng = algo::thread_rng();
  EXPECT_TRUE(algo::sampled_neighbor_positions(0, 3, false, rng).empty());
  EXPECT_TRUE(algo::sampled_neighbor_positions(5, 0, true, rng).empty());
  EXPECT_EQ(algo::sampled_neighbor_positions(3, 3, false, rng), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(algo::sampled_neighbor_positions(3, 7, false, rng), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(algo::sampled_neighbor_positions(4, 9, true, rng).size(), 9u);
  // Without replacement: distinct positions, every ordered pair about equally likely
  // (12 pairs of 4, 24000 draws: 2000 each, a spread of well over 6 sigma allowed).
  std::map<std::pair<std::size_t, std::size_t>, int> seen;
  for (int i = 0; i < 24000; ++i) {
    auto p = algo::sampled_neighbor_positions(4, 2, false, rng);
    ASSERT_EQ(p.size(), 2u);
    ASSERT_NE(p[0], p[1]);
    ASSERT_LT(std::max(p[0], p[1]), 4u);
    ++seen[{p[0], p[1]}];
  }
  EXPECT_EQ(seen.size(), 12u);
  for (const auto& [pair, count] : seen) EXPECT_NEAR(count, 2000, 300);
  // Large n, small k: the sparse shuffle.
  auto big = algo::sampled_neighbor_positions(1u << 30, 50, false, rng);
  EXPECT_EQ(std::set<std::size_t>(big.begin(), big.end()).size(), 50u);
}

TEST(AlgoSampling, RandomWalks) {
  // a -> b -> c -> a, d -> a; z without edges.
  const auto g = graph_of({"a", "b", "c", "d", "z"}, {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"d", "a"}});
  const auto walks = random_walk(g, Ids{"a", "z", "d"}, 4, 2, Direction::Out, EdgeTypeSpec::any());
  EXPECT_EQ(walks, (std::vector<U>{{0, 1, 2, 0, 1}, {0, 1, 2, 0, 1}, {}, {}, {3, 0, 1, 2, 0}, {3, 0, 1, 2, 0}}));
  // In: d has no incoming edge and stays put.
  EXPECT_EQ(random_walk(g, Ids{"d"}, 3, 1, Direction::In, EdgeTypeSpec::any()), (std::vector<U>{{3}}));
  EXPECT_EQ(random_walk(g, Ids{"a"}, 0, 2, Direction::Out, EdgeTypeSpec::any()),
            (std::vector<U>{{0}, {0}}));
  EXPECT_TRUE(random_walk(g, Ids{"a"}, 3, 0, Direction::Out, EdgeTypeSpec::any()).empty());
  expect_gf_error([&] { random_walk(g, Ids{"a", "q"}, 3, 0, Direction::Out, EdgeTypeSpec::any()); },
                  ErrorKind::NodeNotFound, "node not found: q");
}

// Sizes from arguments: a walk count past the size type is refused by value; one that
// no vector can hold, and a draw count no vector can hold, fail as allocations
// (std::bad_alloc, never the library's length_error). A length far beyond any walk
// ends with the walks.
TEST(AlgoSampling, HostileSizes) {
  const auto g = graph_of({"a", "b", "z"}, {{"a", "b"}});
  const auto walk = [&](Ids starts, std::size_t length, std::size_t per) {
    return random_walk(g, starts, length, per, Direction::Out, EdgeTypeSpec::any());
  };
  expect_gf_error([&] { walk(Ids{"a", "b", "z", "a"}, 1, std::size_t{1} << 62); },
                  ErrorKind::InvalidConfig,
                  "invalid config: random_walk walk count too large: 4 start nodes x "
                  "4611686018427387904 walks_per_node exceed 18446744073709551615");
  EXPECT_THROW(walk(Ids{"a"}, 1, std::size_t{1} << 62), std::bad_alloc);
  EXPECT_THROW(walk(Ids{"a", "b"}, 1, SIZE_MAX / 2), std::bad_alloc);
  EXPECT_EQ(walk(Ids{"a", "z"}, SIZE_MAX, 2), (std::vector<U>{{0, 1}, {0, 1}, {}, {}}));
  algo::Rng& rng = algo::thread_rng();
  EXPECT_THROW(algo::sampled_neighbor_positions(1, SIZE_MAX, true, rng), std::bad_alloc);
  EXPECT_THROW(sample_neighbors(g, Ids{"a"}, sampling({std::size_t{1} << 62}, 1, true)),
               std::bad_alloc);
  EXPECT_EQ(sample_neighbors(g, Ids{"a"}, sampling({SIZE_MAX}, 1)).edge_dst, U{1});
}

// One fan-out for every hop gives what a list of `hops` copies of it gives, for a hop
// count no list could be built for; a fan-out of 0 is refused as in a list.
TEST(AlgoSampling, OneFanOutForEveryHop) {
  // a -> b, a -> c, b -> d, c -> d, d -> e: the frontier empties after hop 4.
  const auto g = graph_of({"a", "b", "c", "d", "e"},
                          {{"a", "b"}, {"a", "c"}, {"b", "d"}, {"c", "d"}, {"d", "e"}});
  const auto same = [](const SampledSubgraph& x, const SampledSubgraph& y) {
    return x.node_indices == y.node_indices && x.edge_src == y.edge_src &&
           x.edge_dst == y.edge_dst && x.edge_row_ids == y.edge_row_ids &&
           x.node_row_ids == y.node_row_ids;
  };
  for (const std::size_t hops : {0, 1, 3, 4}) {
    const auto listed =
        sample_neighbors(g, Ids{"a"}, sampling(std::vector<std::size_t>(hops, 5), hops));
    EXPECT_TRUE(same(sample_neighbors_every_hop(g, Ids{"a"}, sampling({}, hops), 5), listed))
        << hops;
  }
  const auto deepest = sample_neighbors(g, Ids{"a"}, sampling({5, 5, 5, 5}, 4));
  EXPECT_EQ(deepest.edge_dst, (U{1, 2, 3, 3, 4, 4}));
  EXPECT_TRUE(same(sample_neighbors_every_hop(g, Ids{"a"}, sampling({}, SIZE_MAX), 5), deepest));
  // One candidate per step, drawn with replacement: the draws are the same too.
  const auto chain = graph_of({"a", "b", "c"}, {{"a", "b"}, {"b", "c"}});
  EXPECT_TRUE(same(sample_neighbors_every_hop(chain, Ids{"a"}, sampling({}, SIZE_MAX, true), 2),
                   sample_neighbors(chain, Ids{"a"}, sampling({2, 2, 2}, 3, true))));

  expect_gf_error([&] { sample_neighbors_every_hop(g, Ids{"zz"}, sampling({5}, 1), 0); },
                  ErrorKind::InvalidConfig,
                  "invalid config: sample_neighbors fan_out entries for active hops must be > 0");
  EXPECT_EQ(sample_neighbors_every_hop(g, Ids{"a"}, sampling({}, 0), 0).node_indices, U{0});
}

// Walks on a random graph: every step follows an admitted edge, and the list is
// ordered by start then repetition for one worker and for many.
TEST(AlgoSampling, RandomWalkStepsAndOrder) {
  const GraphFrame g = random_graph(200, 600, 4);
  const EdgeFrame& e = g.edges();
  Ids starts;
  for (int i = 0; i < 150; ++i) starts.push_back(node_name("n", i));
  for (Direction d : {Direction::Out, Direction::In, Direction::Both}) {
    for (bool typed : {false, true}) {
      const EdgeTypeSpec spec = typed ? EdgeTypeSpec::single("A") : EdgeTypeSpec::any();
      std::vector<std::vector<U>> runs;
      runs.push_back(random_walk(g, starts, 12, 3, d, spec));
      {
        pool::SingleWorkerScope single;
        runs.push_back(random_walk(g, starts, 12, 3, d, spec));
      }
      for (const auto& walks : runs) {
        ASSERT_EQ(walks.size(), starts.size() * 3);
        for (std::size_t j = 0; j < walks.size(); ++j) {
          const auto local = g.local_index(starts[j / 3]);
          if (!local) {
            EXPECT_TRUE(walks[j].empty());
            continue;
          }
          ASSERT_FALSE(walks[j].empty());
          EXPECT_EQ(walks[j][0], *local);
          for (std::size_t k = 1; k < walks[j].size(); ++k) {
            const std::uint32_t u = walks[j][k - 1], v = walks[j][k];
            bool edge = false;
            for (std::uint32_t r = 0; r < e.num_rows() && !edge; ++r) {
              if (typed && e.edge_type_at(r) != "A") continue;
              const bool fwd = e.src_local()[r] == u && e.dst_local()[r] == v;
              const bool back = e.src_local()[r] == v && e.dst_local()[r] == u;
              edge = (d != Direction::In && fwd) || (d != Direction::Out && back);
            }
            ASSERT_TRUE(edge) << u << " -> " << v;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vormid::testing
