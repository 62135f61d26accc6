// Shortest paths between two nodes: one path, or all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/algo/adjacency.hpp"
#include "core/algo/pair_search.hpp"
#include "core/algo/weights.hpp"
#include "core/direction.hpp"
#include "core/query/expr.hpp"

namespace vormid {

class GraphFrame;

// Settings of `shortest_path` and `all_shortest_paths`.
struct ShortestPathConfig {
  EdgeTypeSpec edge_type = EdgeTypeSpec::any();  // edges admitted by their _type
  std::optional<std::string> weight_col;          // absent: every edge weighs 1
  Direction direction = Direction::Out;           // Both and None: out- and in-edges
};

// One shortest path from `source` to `target` as node ids, source first; nothing
// when the target is unreachable (or either node has no edges); [source] when the
// ids are equal. Among paths of equal length, each node's predecessor is the one of
// smallest local index. Throws NodeNotFound (source first), ColumnNotFound /
// TypeMismatch for the weight column (even when the ids are equal), and
// TypeMismatch / NegativeWeight for a bad weight on an edge the search relaxes.
std::optional<std::vector<std::string>> shortest_path(const GraphFrame& graph,
                                                      std::string_view source,
                                                      std::string_view target,
                                                      const ShortestPathConfig& config);

// Every shortest path from `source` to `target`, in the order of a depth-first walk
// back from the target, smaller predecessor indices first; empty when unreachable;
// [[source]] when the ids are equal. Throws as `shortest_path`, for a bad weight on
// any edge reachable from the source; then, before listing any path, InvalidConfig
// "all_shortest_paths path count too large: more than {} shortest paths" when their
// number overflows the size type, AllocationFailure "all_shortest_paths path count
// too large: {} shortest paths cannot be held in memory" when no vector can hold the
// list of them, and std::bad_alloc when it does not fit (the number can grow
// exponentially with the nodes that tie).
std::vector<std::vector<std::string>> all_shortest_paths(const GraphFrame& graph,
                                                         std::string_view source,
                                                         std::string_view target,
                                                         const ShortestPathConfig& config);

namespace algo {

// One shortest path s -> t (s != t) under unit weights, as the level-wise search of
// algo::reference::bfs_single finds it. Local indices, source first; nothing when t
// is unreachable.
// `budget` (default one_sided_budget) bounds the relaxations taken from the source
// alone before the search from both ends; tests pass 0 to take the pruned search.
std::optional<std::vector<std::uint32_t>> bfs_single(const Adjacency& forward,
                                                     const BackwardAdjacency& backward,
                                                     std::uint32_t s, std::uint32_t t,
                                                     std::optional<std::size_t> budget = {});

// One shortest path s -> t (s != t), as algo::reference::dijkstra_single finds it with
// the weights of `weights` (unit weights when null), errors included.
std::optional<std::vector<std::uint32_t>> dijkstra_single(const Adjacency& forward,
                                                          const BackwardAdjacency& backward,
                                                          std::uint32_t s, std::uint32_t t,
                                                          const WeightColumn* weights,
                                                          std::optional<std::size_t> budget = {});

// Every shortest path s -> t (s != t), as algo::reference::dijkstra_all finds them.
std::vector<std::vector<std::uint32_t>> dijkstra_all(const Adjacency& forward,
                                                     const BackwardAdjacency& backward,
                                                     std::uint32_t s, std::uint32_t t,
                                                     const WeightColumn* weights,
                                                     std::optional<std::size_t> budget = {});

}  // namespace algo
}  // namespace vormid
