// Community detection by the Louvain method.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vormid {

class GraphFrame;
class NodeFrame;

// Settings of `community_detection`.
struct CommunityConfig {
  std::optional<std::uint64_t> seed;  // present: shuffle the visiting order of every pass
  double resolution = 1.0;            // finite and > 0
};

// Louvain communities of `graph`, treated as undirected and unweighted (every edge
// row weighs 1; parallel edges add up; a self-loop is internal weight of its node).
// Returns a new node table of `_id`, `_label` and a non-null UInt32 column
// `community_id`, numbered densely by first appearance over the node rows.
// Throws GFError::InvalidConfig for a resolution that is not finite and > 0.
// Runs on the calling thread; without a seed the result depends on the graph only.
NodeFrame community_detection(const GraphFrame& graph, const CommunityConfig& config);

namespace algo {

// One entry of a working graph's adjacency: the neighbour and the weight of the pair.
// Weights are edge counts (every edge row weighs 1 and aggregation adds them up), so
// they are whole numbers below 2^32 and every sum of them is exact in a 64-bit float.
struct Link {
  std::uint32_t node;
  std::uint32_t weight;
  bool operator==(const Link&) const = default;
};

// The working graph of one level, adjacency in CSR form. Every linked pair of
// distinct nodes appears once in each of the two lists with its summed weight,
// lists sorted by neighbour; no node lists itself.
struct WeightedGraph {
  std::vector<std::uint64_t> offsets;  // node count + 1
  std::vector<Link> links;
  std::vector<double> self_loops;  // weight of each node's links to itself
  std::vector<double> degree;      // 2 * self_loops + the weights of the node's list
  double total_weight = 0.0;       // number of edge rows, unchanged over the levels

  std::uint32_t node_count() const { return static_cast<std::uint32_t>(degree.size()); }

  // First level: node i is node row i; one entry per edge row (endpoint rows below n).
  static WeightedGraph from_edges(std::uint32_t n, std::span<const std::uint32_t> src_row,
                                  std::span<const std::uint32_t> dst_row);

  // The aggregated graph whose node c is community c (communities numbered 0..count-1).
  // Runs on the worker pool.
  WeightedGraph compress(std::span<const std::uint32_t> community, std::uint32_t count) const;
};

struct LocalMoving {
  std::vector<std::uint32_t> community;  // per node, renumbered by first appearance
  bool moved = false;                    // some node changed community
  std::size_t passes = 0;
};

// Upper bound on the local-moving passes of one level: a safety net for inputs where
// rounding could keep "strictly improving" moves alive; ordinary graphs stop long
// before it.
inline constexpr std::size_t kMaxLouvainPasses = 1000;

// One local-moving phase. `shuffle_state`, when not null, shuffles the visiting order
// of every pass and is left advanced for the next call.
LocalMoving louvain_phase1(const WeightedGraph& graph, std::uint64_t* shuffle_state,
                           double resolution);

// Renumbers `community` (values below id_space) in place by first appearance; returns
// the number of communities.
std::uint32_t renumber_by_first_appearance(std::vector<std::uint32_t>& community,
                                           std::size_t id_space);

// The visiting order of one pass: 0 .. n-1, shuffled when `shuffle_state` is not null
// (for i from n down to 2, a xorshift (13, 7, 17) step, then order[i-1] swaps with
// order[state % i]); the state is left advanced.
void visiting_order(std::vector<std::uint32_t>& order, std::uint64_t* shuffle_state);

// The levels of the method over a working graph type: `phase(graph, state)` moves
// nodes (a LocalMoving), `compress(graph, community, count)` aggregates; stops when
// nothing moved or no two nodes merged. The community of every first-level node,
// numbered by first appearance.
template <class Graph, class Phase, class Compress>
std::vector<std::uint32_t> louvain_levels(Graph graph, std::optional<std::uint64_t> seed,
                                          Phase&& phase, Compress&& compress) {
  const std::uint32_t n = graph.node_count();
  std::vector<std::uint32_t> membership(n);
  for (std::uint32_t i = 0; i < n; ++i) membership[i] = i;
  std::optional<std::uint64_t> state;
  if (seed) state = *seed <= 1 ? 1 : *seed;
  while (true) {
    LocalMoving level = phase(graph, state ? &*state : nullptr);
    for (std::uint32_t& m : membership) m = level.community[m];
    std::uint32_t count = 0;
    for (std::uint32_t c : level.community) count = c + 1 > count ? c + 1 : count;
    if (!level.moved || count == graph.node_count()) break;
    graph = compress(graph, level.community, count);
  }
  renumber_by_first_appearance(membership, n);
  return membership;
}

// All levels; the community of every first-level node, numbered by first appearance.
std::vector<std::uint32_t> louvain(WeightedGraph graph, std::optional<std::uint64_t> seed,
                                   double resolution);

}  // namespace algo
}  // namespace vormid
