// Shortest paths between two nodes: one path, or all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/algo/adjacency.hpp"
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
// any edge reachable from the source.
std::vector<std::vector<std::string>> all_shortest_paths(const GraphFrame& graph,
                                                         std::string_view source,
                                                         std::string_view target,
                                                         const ShortestPathConfig& config);

namespace algo {

// One shortest path s -> t (s != t) under unit weights: breadth-first, level by
// level, each node's predecessor being the smallest index among its neighbours on
// the level before. Local indices, source first; nothing when t is unreachable.
std::optional<std::vector<std::uint32_t>> bfs_single(const Adjacency& adj, std::uint32_t s,
                                                     std::uint32_t t);

// One shortest path s -> t (s != t) by Dijkstra with the weights of `weights`
// (unit weights when null), stopping when t leaves the queue. Weight errors are
// thrown as met.
std::optional<std::vector<std::uint32_t>> dijkstra_single(const Adjacency& adj, std::uint32_t s,
                                                          std::uint32_t t,
                                                          const WeightColumn* weights);

// Every shortest path s -> t (s != t), in the order of a depth-first walk back from
// t taking smaller predecessor indices first. Weight errors are thrown as met.
std::vector<std::vector<std::uint32_t>> dijkstra_all(const Adjacency& adj, std::uint32_t s,
                                                     std::uint32_t t,
                                                     const WeightColumn* weights);

}  // namespace algo
}  // namespace vormid
