// Weakly connected components of a graph, and its largest component as a graph.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/algo/csr_view.hpp"

namespace vormid {

class GraphFrame;
class NodeFrame;

// A new node table of `_id`, `_label` and a non-null UInt32 column `component_id`,
// one row per node row in node row order. Components are numbered from 0 in the
// order of their lowest node row; edges join their endpoints in both senses,
// whatever their `_direction`. Throws GFError only when the output table cannot be
// built. Borrows the graph; unions edges on the worker pool.
NodeFrame connected_components(const GraphFrame& graph);

// The subgraph on the nodes of the largest weakly connected component (among equal
// sizes, the one holding the lowest node row), with the edges among them. Errors of
// the subgraph pass through.
GraphFrame largest_connected_component(const GraphFrame& graph);

namespace algo {

struct Components {
  std::vector<std::uint32_t> component;  // per node row
  std::uint32_t count = 0;
};

// Components over node rows. `local_of_row[r]` is row r's local index or kNone;
// `row_of_local[u]` is the node row of local index u or kNone (an endpoint that is
// not a node: edges at it join nothing). `out` is the outgoing adjacency over local
// indices. Parallel; the numbering is canonical (by lowest row), so the result is
// the same for every number of workers.
Components weak_components(std::span<const std::uint32_t> local_of_row,
                           std::span<const std::uint32_t> row_of_local, const CsrView& out);

// Component sizes: the largest component, the lowest number among equal sizes.
std::uint32_t largest_component(const Components& c);

}  // namespace algo
}  // namespace vormid
