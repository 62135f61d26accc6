// The Limit operator: the first n rows of a node table, of an edge table, or of a
// graph's node table with the edges between those nodes.
//
// Thread-safety: pure functions over immutable frames. Failures throw GFError.
#pragma once

#include <cstdint>

#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"

namespace vormid {

// The subgraph of the first min(node rows, n) node rows: those nodes and the edges
// between them.
GraphFrame limit_graph(const GraphFrame& graph, std::uint64_t n);

// The first min(rows, n) node rows (a slice sharing the columns).
NodeFrame limit_nodes(const NodeFrame& nodes, std::uint64_t n);

// The first min(rows, n) edge rows, numbering and indexes rebuilt.
EdgeFrame limit_edges(const EdgeFrame& edges, std::uint64_t n);

}  // namespace vormid
