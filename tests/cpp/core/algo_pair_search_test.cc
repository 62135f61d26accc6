// The pruned single-pair searches against the reference searches they replace, on
// graphs full of ties: integer and zero weights, sums that differ by less than the
// tolerance, totals that overflow to +inf, parallel edges and self-loops, every
// direction and edge-type selection.
// A budget of 0 sends every search through the search from both ends and the pruned
// one; the default budget through the one-sided search.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "algo_fixtures.hpp"
#include "core/algo/centrality.hpp"
#include "core/algo/pair_search.hpp"
#include "core/algo/reference.hpp"
#include "core/algo/scratch.hpp"
#include "core/algo/shortest_path.hpp"
#include "core/error.hpp"

namespace vormid::testing {
namespace {

// Huge: weights near the largest double, so most path totals overflow to +inf.
enum class Weights { Integers, NearTies, Random, Huge };

// n nodes, m edge rows drawn with a fixed seed (self-loops and parallel edges
// included), types "A" / "B", and a Float64 column "w".
GraphFrame tie_graph(std::uint32_t n, std::uint32_t m, std::uint32_t seed, Weights kind) {
  std::mt19937 rng(seed);
  std::vector<std::string> ids;
  for (std::uint32_t i = 0; i < n; ++i) ids.push_back(node_name("n", i));
  std::vector<E> edges;
  std::string w = "[";
  // 0.1 + 0.2 and 0.3 differ by less than the tolerance; 1e-11 is below it.
  const char* near[] = {"0", "0.1", "0.2", "0.3", "0.7", "1e-11", "0.4"};
  const char* huge[] = {"1.7976931348623157e308", "1e308", "5e307", "0", "1", "8.9e307"};
  for (std::uint32_t k = 0; k < m; ++k) {
    E e;
    e.src = ids[rng() % n];
    e.dst = ids[rng() % n];
    e.type = rng() % 3 == 0 ? "B" : "A";
    edges.push_back(e);
    w += k ? ", " : "";
    switch (kind) {
      case Weights::Integers: w += std::to_string(rng() % 4); break;
      case Weights::NearTies: w += near[rng() % 7]; break;
      case Weights::Random: w += std::to_string(0.01 + (rng() % 100000) / 100000.0); break;
      case Weights::Huge: w += huge[rng() % 6]; break;
    }
  }
  w += "]";
  return graph_of(ids, edges, {{"w", arr(arrow::float64(), w)}});
}

struct Setup {
  std::optional<algo::EdgeFilter> filter;
  algo::Adjacency forward;
  algo::BackwardAdjacency backward;
};

std::unique_ptr<Setup> setup(const GraphFrame& g, Direction d, const EdgeTypeSpec& types) {
  auto x = std::make_unique<Setup>();
  x->filter = algo::edge_filter(g.edges(), types);
  const algo::EdgeFilter* f = x->filter ? &*x->filter : nullptr;
  x->forward = algo::directed_adjacency(g.edges(), d, f);
  const EdgeFrame* edges = &g.edges();
  const Direction back = algo::reversed(d);
  x->backward = [edges, back, f] { return algo::directed_adjacency(*edges, back, f); };
  return x;
}

const std::vector<EdgeTypeSpec>& type_selections() {
  static const std::vector<EdgeTypeSpec> all = {EdgeTypeSpec::any(), EdgeTypeSpec::single("A"),
                                                EdgeTypeSpec::multiple({"B", "X"})};
  return all;
}

TEST(AlgoPairSearch, SinglePathsMatchTheReference) {
  for (const Weights kind : {Weights::Integers, Weights::NearTies, Weights::Random, Weights::Huge}) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      const GraphFrame g = tie_graph(50, 160, seed, kind);
      const auto w = algo::WeightColumn::open(g.edges().column("w"), "w", algo::NonFiniteText::Path);
      for (Direction d : {Direction::Out, Direction::In, Direction::Both, Direction::None}) {
        for (const EdgeTypeSpec& types : type_selections()) {
          const auto x = setup(g, d, types);
          const std::uint32_t n = static_cast<std::uint32_t>(g.edges().node_count());
          for (std::uint32_t s = 0; s < n; ++s) {
            for (std::uint32_t t = 0; t < n; ++t) {
              if (s == t) continue;
              const auto want = algo::reference::dijkstra_single(x->forward, s, t, &w);
              ASSERT_EQ(algo::dijkstra_single(x->forward, x->backward, s, t, &w, 0), want)
                  << int(kind) << " " << seed << " " << int(d) << " " << s << " " << t;
              ASSERT_EQ(algo::dijkstra_single(x->forward, x->backward, s, t, &w), want);
              if (kind != Weights::Integers) continue;
              const auto hops = algo::reference::bfs_single(x->forward, s, t);
              ASSERT_EQ(algo::bfs_single(x->forward, x->backward, s, t, 0), hops)
                  << seed << " " << int(d) << " " << s << " " << t;
              ASSERT_EQ(algo::dijkstra_single(x->forward, x->backward, s, t, nullptr, 0), hops);
            }
          }
        }
      }
    }
  }
}

TEST(AlgoPairSearch, AllPathsMatchTheReference) {
  for (const Weights kind : {Weights::Integers, Weights::NearTies, Weights::Random, Weights::Huge}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const GraphFrame g = tie_graph(30, 70, seed + 10, kind);
      const auto w = algo::WeightColumn::open(g.edges().column("w"), "w", algo::NonFiniteText::Path);
      for (Direction d : {Direction::Out, Direction::In, Direction::Both}) {
        for (const EdgeTypeSpec& types : type_selections()) {
          const auto x = setup(g, d, types);
          const std::uint32_t n = static_cast<std::uint32_t>(g.edges().node_count());
          for (std::uint32_t s = 0; s < n; ++s) {
            for (std::uint32_t t = 0; t < n; ++t) {
              if (s == t) continue;
              for (const algo::WeightColumn* weights : {&w, static_cast<const algo::WeightColumn*>(nullptr)}) {
                const auto want = algo::reference::dijkstra_all(x->forward, s, t, weights);
                ASSERT_EQ(algo::dijkstra_all(x->forward, x->backward, s, t, weights, 0), want)
                    << int(kind) << " " << seed << " " << int(d) << " " << s << " " << t;
                ASSERT_EQ(algo::dijkstra_all(x->forward, x->backward, s, t, weights), want);
              }
            }
          }
        }
      }
    }
  }
}

TEST(AlgoPairSearch, ReachabilityMatchesTheReference) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const GraphFrame g = tie_graph(80, 150, seed + 20, Weights::Integers);
    const auto x = setup(g, Direction::Out, EdgeTypeSpec::any());
    const algo::CsrView out = algo::out_view(g.edges());
    const std::uint32_t n = static_cast<std::uint32_t>(g.edges().node_count());
    for (std::uint32_t s = 0; s < n; ++s) {
      for (std::uint32_t t = 0; t < n; ++t) {
        if (s == t) continue;
        for (const std::optional<std::size_t> limit :
             {std::optional<std::size_t>{}, std::optional<std::size_t>{1},
              std::optional<std::size_t>{2}, std::optional<std::size_t>{3},
              std::optional<std::size_t>{5}}) {
          const bool want = algo::reference::reachable_within(out, s, t, limit);
          ASSERT_EQ(algo::reachable_within(x->forward, x->backward, s, t, limit, 0), want)
              << seed << " " << s << " " << t;
          ASSERT_EQ(algo::reachable_within(x->forward, x->backward, s, t, limit), want);
        }
      }
    }
  }
}

// A bad weight anywhere the selection admits sends the search down the reference's
// own path: the same error for the same first bad row, or the same answer where the
// search never reads it.
TEST(AlgoPairSearch, BadWeightsFailAsTheReference) {
  const GraphFrame base = tie_graph(40, 120, 7, Weights::Integers);
  const auto src = base.edges().column("w");
  for (const char* bad : {"null", "-1", "NaN", "Inf"}) {
    for (std::uint32_t row : {0u, 17u, 60u, 119u}) {
      std::string json = "[";
      auto values = std::static_pointer_cast<arrow::DoubleArray>(src);
      for (std::int64_t k = 0; k < values->length(); ++k) {
        json += k ? ", " : "";
        json += k == row ? std::string(bad) : std::to_string(values->Value(k));
      }
      json += "]";
      const auto col = arr(arrow::float64(), json);
      const auto w = algo::WeightColumn::open(col, "w", algo::NonFiniteText::Path);
      const auto x = setup(base, Direction::Both, EdgeTypeSpec::any());
      const std::uint32_t n = static_cast<std::uint32_t>(base.edges().node_count());
      for (std::uint32_t s = 0; s < n; s += 3) {
        for (std::uint32_t t = 1; t < n; t += 5) {
          if (s == t) continue;
          auto outcome = [&](auto&& search) -> std::string {
            try {
              const auto r = search();
              return ::testing::PrintToString(r);
            } catch (const GFError& e) {
              return e.what();
            }
          };
          EXPECT_EQ(outcome([&] { return algo::dijkstra_single(x->forward, x->backward, s, t, &w, 0); }),
                    outcome([&] { return algo::reference::dijkstra_single(x->forward, s, t, &w); }));
          EXPECT_EQ(outcome([&] { return algo::dijkstra_all(x->forward, x->backward, s, t, &w, 0); }),
                    outcome([&] { return algo::reference::dijkstra_all(x->forward, s, t, &w); }));
        }
      }
    }
  }
}

// Scratch arrays are reused within a thread, but one above the kept size is released
// when the outermost call that used it ends.
TEST(PairSearchScratch, LargeArraysDoNotOutliveTheCall) {
  using algo::ScratchSlot;
  const std::size_t small = 1024;
  const std::size_t large = algo::kScratchKeptBytes / sizeof(double) + 1;
  double* kept = nullptr;
  {
    algo::ScratchScope outer;
    kept = algo::scratch_array<double>(ScratchSlot::ForwardDist, small).get();
    {
      algo::ScratchScope inner;
      algo::scratch_array<double>(ScratchSlot::BackwardDist, large)[large - 1] = 1.0;
    }
    // The inner scope is nested: the large array is still there.
    EXPECT_GE(algo::scratch_detail::blocks()[1].size, large * sizeof(double));
  }
  EXPECT_EQ(algo::scratch_detail::blocks()[1].size, 0u);
  algo::ScratchScope again;
  EXPECT_EQ(algo::scratch_array<double>(ScratchSlot::ForwardDist, small).get(), kept);
}

// A lease keeps its slot busy: a second request on the same thread gets an array of
// its own, and the slot's array comes back once the lease is gone, also when it was
// moved first.
TEST(PairSearchScratch, ABusySlotIsNeverHandedOutTwice) {
  using algo::ScratchSlot;
  algo::ScratchScope scope;
  double* slot_array = nullptr;
  {
    auto first = algo::scratch_array<double>(ScratchSlot::Bounds, 64);
    slot_array = first.get();
    const auto second = algo::scratch_array<double>(ScratchSlot::Bounds, 64);
    EXPECT_NE(second.get(), slot_array);
    algo::ScratchLease<double> moved = std::move(first);
    EXPECT_EQ(moved.get(), slot_array);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_NE(algo::scratch_array<double>(ScratchSlot::Bounds, 64).get(), slot_array);
  }
  EXPECT_EQ(algo::scratch_array<double>(ScratchSlot::Bounds, 64).get(), slot_array);
}

// Bounds and meetings that a caller keeps stay as they were while later searches run
// on the same thread, over the same scratch slots.
TEST(PairSearchScratch, KeptResultsSurviveLaterSearches) {
  const GraphFrame g = tie_graph(60, 200, 5, Weights::Random);
  const auto w = algo::WeightColumn::open(g.edges().column("w"), "w", algo::NonFiniteText::Path);
  const auto x = setup(g, Direction::Both, EdgeTypeSpec::any());
  const algo::PairAdjacency pair{x->forward, x->backward()};
  const std::uint32_t n = pair.node_span();
  using Search = std::function<algo::TargetBounds(std::uint32_t, std::uint32_t)>;
  const std::vector<std::pair<const char*, Search>> searches = {
      {"dijkstra",
       [&](std::uint32_t s, std::uint32_t t) { return algo::bidirectional_dijkstra(pair, s, t, &w); }},
      {"bfs",
       [&](std::uint32_t s, std::uint32_t t) { return algo::bidirectional_bfs(pair, s, t, std::nullopt); }},
  };
  auto lowers = [&](const algo::TargetBounds& b) {
    std::vector<double> out{b.distance};
    for (std::uint32_t v = 0; v < n; ++v) out.push_back(b.lower(v));
    return out;
  };
  for (const auto& [first_name, first] : searches) {
    for (const auto& [second_name, second] : searches) {
      for (std::uint32_t k = 0; k < 6; ++k) {
        const std::uint32_t s = k, t = n - 1 - k, s2 = n / 2 + k, t2 = k + 10;
        const algo::TargetBounds kept = first(s, t);
        const std::vector<double> want = lowers(kept);
        const algo::TargetBounds later = second(s2, t2);
        EXPECT_EQ(lowers(kept), want) << first_name << " then " << second_name << " " << k;
        // The later search is what it would be alone.
        EXPECT_EQ(lowers(later), lowers(second(s2, t2))) << first_name << " then " << second_name;
      }
    }
  }
  for (std::uint32_t k = 0; k < 6; ++k) {
    const algo::BfsMeeting kept = algo::bfs_meeting(pair, k, n - 1 - k, std::nullopt);
    std::vector<std::uint32_t> want;
    for (const std::uint32_t v : kept.backward.order) want.push_back(kept.backward.level[v]);
    // The later search starts from the kept side's deepest node, at level 0 now.
    ASSERT_GT(want.back(), 0u);
    const std::uint32_t deepest = kept.backward.order.back();
    const algo::BfsMeeting later = algo::bfs_meeting(pair, deepest == 0 ? 1 : 0, deepest, std::nullopt);
    std::vector<std::uint32_t> now;
    for (const std::uint32_t v : kept.backward.order) now.push_back(kept.backward.level[v]);
    EXPECT_EQ(now, want) << k;
  }
}

}  // namespace
}  // namespace vormid::testing
