// Degree and betweenness centrality, and reachability within a hop limit.
//
// Huge weights: weighted betweenness takes a path total that overflows to +inf as a
// distance (reached, not "unreached"), and path counts past what a double holds in
// wide numbers; with finite totals and ordinary counts nothing changes, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/algo/csr_view.hpp"
#include "core/algo/pair_search.hpp"
#include "core/direction.hpp"

namespace vormid {

class GraphFrame;
class NodeFrame;

// Settings of `betweenness_centrality_with_config`.
struct BetweennessConfig {
  std::optional<std::string> weight_col;  // absent: every edge has length 1
};

// Degree centrality per node row: out-degree / (n-1) for Out, in-degree / (n-1) for
// In, (out + in) / (2n-2) for Both and None; 0 for a graph of fewer than two nodes
// and for a node without edges. A new node table of `_id`, `_label` and a non-null
// Float64 column `degree_centrality`.
NodeFrame degree_centrality(const GraphFrame& graph, Direction direction);

// Betweenness centrality (Brandes) over directed paths _src -> _dst, scaled by
// 1 / ((n-1)(n-2)) (1 when n = 2). A new node table of `_id`, `_label` and a
// non-null Float64 column `betweenness`. Throws ColumnNotFound / TypeMismatch for
// the weight column, and TypeMismatch / NegativeWeight for the first bad weight met
// by the lowest-numbered source that meets one. Runs the sources on the worker pool;
// the result does not depend on the number of workers.
NodeFrame betweenness_centrality_with_config(const GraphFrame& graph,
                                             const BetweennessConfig& config);

// Whether a path of at most `max_hops` edges (any length when absent) leads from
// `source` to `target` over outgoing edges. Equal ids give true, a limit of 0 false
// otherwise. Throws NodeNotFound for an id that is not a node (source first).
bool has_path(const GraphFrame& graph, std::string_view source, std::string_view target,
              std::optional<std::size_t> max_hops);

namespace algo {

struct BrandesResult {
  std::vector<double> totals;  // per local index; empty when bad_edge_row is set
  std::optional<std::uint32_t> bad_edge_row;
};

// Unscaled betweenness of every node of `out`, summed over all sources in source
// order. `entry_weight`, when not empty, holds the length of every entry of `out`
// (parallel to out.neighbors) and switches to weighted shortest paths with the
// tolerance 1e-10; a NaN or negative length stops the source that relaxes it, and
// the result names the edge row met first by the lowest such source. A path total
// that overflows to +inf is a distance, reached over the first relaxation to reach
// it; a source whose path counts pass kCountLimit counts them again in WideCount.
// Sources run in ordered blocks on the worker pool; each block's contributions are
// added into the totals in source order, so the sums are those of a sequential run,
// bit for bit, and at most one contribution vector per block slot is alive.
BrandesResult brandes(const CsrView& out, std::span<const double> entry_weight);

// Whether t lies within `limit` hops of s (s != t, limit above 0) along `out`, as
// algo::reference::reachable_within answers: level-wise from s within a budget, then
// from both ends, `in` being the reverse of `out`.
// `budget` as for algo::bfs_single.
bool reachable_within(const Adjacency& out, const BackwardAdjacency& in, std::uint32_t s,
                      std::uint32_t t, std::optional<std::size_t> limit,
                      std::optional<std::size_t> budget = {});

}  // namespace algo
}  // namespace vormid
