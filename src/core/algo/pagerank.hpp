// PageRank by power iteration: uniform teleportation, the rank of dangling nodes
// spread evenly over all nodes, optional edge weights. Works in node rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vormid {

class GraphFrame;
class NodeFrame;

// Settings of `pagerank`. The members start at the values the Python layer passes
// when its caller gives none.
struct PageRankConfig {
  std::optional<std::string> weight_col;  // absent: every edge weighs 1.0
  double damping = 0.85;                  // must lie strictly between 0 and 1
  std::size_t max_iter = 100;             // at least 1
  double epsilon = 1e-6;                  // stop when the L1 change falls below it; > 0
};

// The PageRank of every node of `graph`: a new node table of `_id`, `_label` and a
// non-null Float64 column `pagerank`, one row per node row in node row order.
// Throws GFError: InvalidConfig (damping, max_iter, epsilon, in that order), then
// ColumnNotFound / TypeMismatch for the weight column, then TypeMismatch or
// NegativeWeight for the first bad weight in edge row order. Borrows the graph;
// runs its iterations on the worker pool.
NodeFrame pagerank(const GraphFrame& graph, const PageRankConfig& config);

namespace algo {

// In-adjacency over node rows, as the iteration reads it.
struct RankGraph {
  std::uint32_t n = 0;
  std::vector<std::uint32_t> offsets;  // n + 1: the in-pairs of row j are [offsets[j], offsets[j+1])
  std::vector<std::uint32_t> sources;  // source row of every in-pair, edge row order per target
  std::vector<double> weights;         // weight of every in-pair; empty when unweighted
  std::vector<double> out_weight;      // summed weight of the edges leaving each row
};

// Builds the in-adjacency from the endpoint rows of every edge row (kNone where an
// endpoint is not a node: that edge is left out) and, when not empty, the weight of
// every edge row.
RankGraph build_rank_graph(std::uint32_t n, std::span<const std::uint32_t> src_row,
                           std::span<const std::uint32_t> dst_row,
                           std::span<const double> edge_weight);

struct RankResult {
  std::vector<double> ranks;
  std::size_t iterations = 0;
};

// Power iteration from 1/n until the L1 change drops below `epsilon` or `max_iter`
// iterations have run. `n` must be at least 1. Parallel, with block-ordered sums.
RankResult power_iteration(const RankGraph& graph, double damping, std::size_t max_iter,
                           double epsilon);

}  // namespace algo
}  // namespace vormid
