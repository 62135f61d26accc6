// Multi-hop neighbour sampling and uniform random walks over a graph's adjacency.
// Both draw from the running thread's generator, seeded by the operating system:
// there is no seed, and two runs give different samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/algo/adjacency.hpp"
#include "core/algo/random.hpp"
#include "core/direction.hpp"
#include "core/query/expr.hpp"

namespace vormid {

class GraphFrame;

// Settings of `sample_neighbors`. The members start at the values the Python layer
// passes when its caller gives none.
struct SamplingConfig {
  EdgeTypeSpec edge_type = EdgeTypeSpec::any();  // edges that may be drawn
  std::vector<std::size_t> fan_out = {25};       // draws per frontier node at hop h
  std::size_t hops = 1;
  bool replace = false;                          // draw with replacement
  Direction direction = Direction::Out;          // None is read as Both
};

// The result of `sample_neighbors`: local node indices and table rows.
struct SampledSubgraph {
  std::vector<std::uint32_t> node_indices;  // each sampled node once, seeds first
  std::vector<std::uint32_t> edge_src;      // per draw: the frontier node drawn from
  std::vector<std::uint32_t> edge_dst;      // per draw: the drawn neighbour
  std::vector<std::uint32_t> edge_row_ids;  // per draw: the edge row drawn
  std::vector<std::uint32_t> node_row_ids;  // node row of each entry of node_indices
};

// InvalidConfig "sample_neighbors requires fan_out.len() >= hops (got fan_out.len() =
// {}, hops = {})", then "sample_neighbors fan_out entries for active hops must be > 0".
void validate_sampling_config(const SamplingConfig& config);

// Hop-by-hop sampling of incident edges from the seeds (in seed order; seeds without
// edges and repeated seeds are left out). Each frontier entry draws fan_out[h]
// incident edges; every draw's neighbour joins the next frontier. Throws the
// validation errors, then NodeNotFound for the first seed that is not a node.
// Runs on the calling thread.
SampledSubgraph sample_neighbors(const GraphFrame& graph, std::span<const std::string> seeds,
                                 const SamplingConfig& config);

// sample_neighbors with `fan_out` draws per frontier entry at every hop, in place of the
// list config.fan_out (not read): the same result, draw for draw, as a list of
// config.hops copies of `fan_out`, without that list. The Python layer's default (25 at
// every hop) goes through here: a hop count may be far beyond the depth at which the
// frontier empties, where sampling ends. InvalidConfig "sample_neighbors fan_out
// entries for active hops must be > 0" for a fan-out of 0 over one hop or more.
SampledSubgraph sample_neighbors_every_hop(const GraphFrame& graph,
                                           std::span<const std::string> seeds,
                                           const SamplingConfig& config, std::size_t fan_out);

// `walks_per_node` uniform random walks of at most `length` steps from every start
// (walks of one start together, starts in order), each a list of local indices
// beginning at the start; a walk ends early at a node without candidates; a start
// without edges gives an empty walk. NodeNotFound for the first start that is not a
// node (before any walk); then InvalidConfig "random_walk walk count too large: {}
// start nodes x {} walks_per_node exceed {}" when the walk count overflows the size
// type, then AllocationFailure "random_walk walks_per_node too large: {} walks cannot
// be held in memory" when no vector can hold that many walks (std::bad_alloc when the
// walks do not fit). Walks run on the worker pool; their order does not depend on it.
// Direction None is read as Both.
std::vector<std::vector<std::uint32_t>> random_walk(const GraphFrame& graph,
                                                    std::span<const std::string> starts,
                                                    std::size_t length,
                                                    std::size_t walks_per_node,
                                                    Direction direction,
                                                    const EdgeTypeSpec& edge_type);

namespace algo {

// One incident edge a walk may take.
struct Candidate {
  std::uint32_t neighbor;
  std::uint32_t edge_row;
};

// The incident edges of v selected by `adj` (outgoing then incoming, index order),
// each edge row once: a self-loop read in both directions counts once.
void neighbor_candidates(const Adjacency& adj, std::uint32_t v, std::vector<Candidate>& out);

// Positions into n candidates for a fan-out of k: none when n or k is 0; with
// replacement k uniform draws; without replacement and k < n, k distinct positions
// in uniformly random order; otherwise 0 .. n-1 ascending. With replacement, a k no
// vector can hold fails with AllocationFailure "sample_neighbors fan_out too large: {}
// draws from one node cannot be held in memory"; std::bad_alloc when the positions do
// not fit.
std::vector<std::size_t> sampled_neighbor_positions(std::size_t n, std::size_t k, bool replace,
                                                    Rng& rng);

}  // namespace algo
}  // namespace vormid
