// Plain, sequential reference implementations of the fast kernels, written as
// directly as the algorithms read: per-node lists, left-to-right sums, explicit
// predecessor lists, one vector per source, one row mask per shard, full scans per
// hop. Slow and memory-hungry on purpose; the tests run the fast kernels against them
// on small and random graphs. Every reference kernel of core/algo lives here.
//
// Huge weights are handled here as the fast kernels handle them, so the two still
// agree: PageRank's out-weights that overflow are summed over their largest weight
// (rescale_overflowed_sums), path totals that overflow to +inf are distances of
// reached nodes (reached marks, never a finite test), two such totals neither improve
// on nor tie with each other, and betweenness sources whose path counts pass
// kCountLimit count again in WideCount. None of this changes a step for ordinary
// weights and counts, so the reference reads as the algorithms do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <optional>

#include "core/algo/adjacency.hpp"
#include "core/algo/csr_view.hpp"
#include "core/algo/weights.hpp"
#include "core/algo/partition.hpp"
#include "core/direction.hpp"

namespace vormid::algo::reference {

// PageRank over node rows: in-lists of (source row, weight) per target in edge row
// order, sums left to right. Edges with a kNone endpoint are left out. Empty
// `edge_weight`: every edge weighs 1. A row whose out-weight overflows carries its
// weights divided by its largest one.
std::vector<double> pagerank(std::uint32_t n, std::span<const std::uint32_t> src_row,
                             std::span<const std::uint32_t> dst_row,
                             std::span<const double> edge_weight, double damping,
                             std::size_t max_iter, double epsilon);

// Components by breadth-first search over node rows, seeds in row order, outgoing
// neighbours before incoming ones.
std::vector<std::uint32_t> components(std::span<const std::uint32_t> local_of_row,
                                      std::span<const std::uint32_t> row_of_local,
                                      const CsrView& out, const CsrView& in);

// Brandes with predecessor lists, one bc vector per source kept to the end, summed
// in source order. `entry_weight` as for algo::brandes (no bad values). A node at
// +inf has the one predecessor that reached it first; a source whose counts pass
// kCountLimit runs again in WideCount.
std::vector<double> betweenness(const CsrView& out, std::span<const double> entry_weight);

// Partitioning as plainly as it reads: the placement of every node row as
// GraphPartitioner::partition places it, one id -> shard map, one row mask per shard
// over all node rows and all edge rows (edge endpoints looked up by id), and one mask
// filter per shard. The tests hold the fast partitioner to it.
PartitionedGraph partition_by_masks(const GraphFrame& graph, std::size_t n_shards,
                                    PartitionStrategy strategy);

// PartitionedGraph::distributed_expand exactly as its steps read: per hop, every shard
// scans all its edge rows against the frontier ids it owns (once to collect the
// reached ends, once more to mark the walked rows), then every boundary row is tested
// against the whole frontier and the visited set as the shards left it; the results
// are cut out with row masks. Cost per hop linear in the edge count.
std::pair<NodeFrame, EdgeFrame> distributed_expand_by_scan(const PartitionedGraph& graph,
                                                           std::span<const std::string> seed_ids,
                                                           const EdgeTypeSpec& edge_type,
                                                           std::uint32_t hops,
                                                           Direction direction);

// One shortest path s -> t (s != t) under unit weights: breadth-first, level by level,
// each level expanded in ascending index order, so each node's predecessor is the
// smallest index among its neighbours on the level before; stops the moment it sees
// t. Local indices, source first; nothing when t is unreachable.
std::optional<std::vector<std::uint32_t>> bfs_single(const Adjacency& adj, std::uint32_t s,
                                                     std::uint32_t t);

// One shortest path s -> t (s != t) by Dijkstra with the tolerance 1e-10 (unit weights
// when `weights` is null), stopping when t leaves the queue. A node's predecessor is
// set when its distance improves by more than 1e-10 and replaced by a smaller-index
// node reaching it within 1e-10 while it still waits in the queue. A total of +inf
// reaches a node too, and ties with nothing. Weight errors are thrown as met.
std::optional<std::vector<std::uint32_t>> dijkstra_single(const Adjacency& adj, std::uint32_t s,
                                                          std::uint32_t t,
                                                          const WeightColumn* weights);

// Every shortest path s -> t (s != t): full Dijkstra for the distances, every reached
// node (ascending) a predecessor of each neighbour within 1e-10 of the distance
// condition (of a neighbour at +inf: the node that reached it), then a depth-first
// walk back from t, smaller predecessor indices first, never revisiting a node of the
// partial path. Weight errors are thrown as met.
std::vector<std::vector<std::uint32_t>> dijkstra_all(const Adjacency& adj, std::uint32_t s,
                                                     std::uint32_t t,
                                                     const WeightColumn* weights);

// Level-wise search from s for t over `out` (s != t), stopping after `limit` levels.
bool reachable_within(const CsrView& out, std::uint32_t s, std::uint32_t t,
                      std::optional<std::size_t> limit);

// Louvain communities of the node rows 0 .. n-1 linked by the edge rows (src_row[k],
// dst_row[k]), as community_detection defines them: working graphs as CSR lists sorted
// by neighbour with 64-bit float weights, candidates in first-touch order over those
// lists, levels until nothing moves. The membership of every row, numbered by first
// appearance.
std::vector<std::uint32_t> louvain(std::uint32_t n, std::span<const std::uint32_t> src_row,
                                   std::span<const std::uint32_t> dst_row,
                                   std::optional<std::uint64_t> seed, double resolution);

}  // namespace vormid::algo::reference
