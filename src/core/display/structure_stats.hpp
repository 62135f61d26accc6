// Structure statistics of a graph: density, average degrees, median and largest total
// degree, and the weakly connected components.
//
// Degrees are those of the node ids: the number of edge rows naming a node as `_src`
// (out) or `_dst` (in), whatever the edge's `_direction`. They are read from the
// outgoing adjacency and counted from the edges' target numbers, so the incoming
// adjacency is neither needed nor built. Components come from the weak components of
// algo/. Thread-safe; work runs on the worker pool; the result does not depend on the
// number of workers.
#pragma once

#include "core/display/model.hpp"

namespace vormid {
class GraphFrame;
}

namespace vormid::display {

// Throws what the degree or component computation throws (nothing on a valid graph
// but std::bad_alloc).
StructureStats structure_stats(const GraphFrame& graph);

}  // namespace vormid::display
