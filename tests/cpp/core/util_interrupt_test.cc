// Interrupting long calls: the checker is consulted on the calling thread alone, at a
// bounded rate, and every long-running algorithm of the core stops with Interrupted
// when it says so.
#include "core/util/interrupt.hpp"

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../interrupt_checker.hpp"
#include "algo_fixtures.hpp"
#include "core/algo/algorithms.hpp"
#include "core/algo/partition.hpp"
#include "core/query/expr.hpp"
#include "core/util/pool.hpp"

namespace vormid::testing {
namespace {

TEST(Interrupt, NothingWithoutAChecker) {
  std::this_thread::sleep_for(kInterruptPeriod);
  // With no checker installed, `check_interrupt` never throws, even after a full period has
  // passed.
  EXPECT_NO_THROW(check_interrupt());
}

TEST(Interrupt, ConsultedOnTheCallingThreadAtABoundedRate) {
  // The scope resets the counters, installs a checker that never asks to stop, and waits one
  // period so the next check consults it.
  const CheckerScope checker(false);
  const auto start = std::chrono::steady_clock::now();
  // Despite 200000 calls, consultations are rate-limited to about one per period, which the bound
  // below checks.
  for (int i = 0; i < 200000; ++i) check_interrupt();
  // Calls from pool tasks: the workers never consult the checker.
  pool::parallel_for(0, 1 << 16, 1, [](std::size_t lo, std::size_t hi) {
    // Pool workers call `check_interrupt` too, yet `g_threads` must end up holding only this
    // thread.
    for (std::size_t i = lo; i < hi; ++i) check_interrupt();
  });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(g_consulted.load(), 1);
  // Allows one consultation per elapsed period plus the first.
  EXPECT_LE(g_consulted.load(), elapsed / kInterruptPeriod + 1);
  EXPECT_EQ(g_threads, std::set<std::thread::id>{std::this_thread::get_id()});

  // InterruptEvery calls on the third step, then every third.
  g_stop = true;
  InterruptEvery every(3);
  every.step();
  every.step();
  // Waiting a period lets the rate limit permit the third step's consultation, which sees `g_stop`
  // and throws.
  std::this_thread::sleep_for(kInterruptPeriod);
  EXPECT_THROW(every.step(), Interrupted);
}

TEST(Interrupt, LongRunningAlgorithmsStop) {
  const GraphFrame g = random_graph(3000, 12000, 7);
  std::vector<std::string> seeds;
  for (std::size_t i = 0; i < 400; ++i) seeds.push_back(node_name("n", i));
  SamplingConfig sampling;
  sampling.fan_out = {50};
  const PartitionedGraph parts = GraphPartitioner::partition(g, 4, PartitionStrategy::Hash);
  std::vector<std::string> chain_ids;
  std::vector<E> chain_edges;
  // A 3000-node chain forces the path searches from c0 to c2999 through many steps.
  for (std::size_t i = 0; i < 3000; ++i) {
    chain_ids.push_back(node_name("c", i));
    if (i > 0) chain_edges.push_back(E{chain_ids[i - 1], chain_ids[i], "A"});
  }
  const GraphFrame chain = graph_of(chain_ids, chain_edges);
  const std::vector<std::pair<std::string, std::function<void()>>> calls = {
      {"pagerank", [&] { pagerank(g, PageRankConfig{}); }},
      {"betweenness", [&] { betweenness_centrality_with_config(g, BetweennessConfig{}); }},
      {"has_path", [&] { has_path(chain, "c0", "c2999", std::nullopt); }},
      {"shortest_path", [&] { shortest_path(chain, "c0", "c2999", ShortestPathConfig{}); }},
      {"all_shortest_paths",
       [&] { all_shortest_paths(chain, "c0", "c2999", ShortestPathConfig{}); }},
      {"community_detection", [&] { community_detection(g, CommunityConfig{}); }},
      {"connected_components", [&] { connected_components(g); }},
      {"sample_neighbors", [&] { sample_neighbors(g, seeds, sampling); }},
      {"random_walk", [&] { random_walk(g, seeds, 10, 1, Direction::Out, EdgeTypeSpec::any()); }},
      {"partition", [&] { GraphPartitioner::partition(g, 1000, PartitionStrategy::Hash); }},
      {"distributed_expand",
       [&] { parts.distributed_expand(seeds, EdgeTypeSpec::any(), 3, Direction::Out); }},
  };
  for (const auto& [name, call] : calls) {
    {
      const CheckerScope checker(false);
      // Each call must first finish under a checker that never stops it.
      EXPECT_NO_THROW(call()) << name;
    }
    const CheckerScope checker(true);
    // Under a stopping checker, each call throws Interrupted at its first consultation, so exactly
    // one consultation is counted.
    EXPECT_THROW(call(), Interrupted) << name;
    EXPECT_EQ(g_consulted.load(), 1) << name;
  }
}

}  // namespace
}  // namespace vormid::testing
