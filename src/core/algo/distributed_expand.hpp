// The breadth-first expansion across the shards of a PartitionedGraph: the method
// itself is declared with the class (partition.hpp); this header holds the plain
// form it is tested against.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "core/algo/partition.hpp"

namespace vormid::algo::reference {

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

}  // namespace vormid::algo::reference
