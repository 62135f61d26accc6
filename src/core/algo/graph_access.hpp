// How the algorithms read a GraphFrame: CSR views of its edge table, the node-row /
// local-index joins, edge-type filters and weight columns, and the shape of their
// result tables.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/algo/adjacency.hpp"
#include "core/algo/csr_view.hpp"
#include "core/algo/weights.hpp"

namespace arrow {
class Array;
}

namespace vormid {

class EdgeFrame;
class GraphFrame;
class NodeFrame;
struct EdgeTypeSpec;

namespace algo {

// The outgoing index of the edge table.
CsrView out_view(const EdgeFrame& edges);
// The incoming index, built first if this handle has not built it yet.
CsrView in_view(const EdgeFrame& edges);

// The adjacency a walk in `direction` reads (Both and None: outgoing, then
// incoming), building the incoming index when the direction needs it.
Adjacency directed_adjacency(const EdgeFrame& edges, Direction direction,
                             const EdgeFilter* filter);

// Node row -> local index (kNone for a node without edges).
std::vector<std::uint32_t> local_of_rows(const GraphFrame& graph);

// The node rows of the _src and of the _dst of every edge row (kNone where an
// endpoint is not a node, which only a graph built without the endpoint check has).
struct EdgeRows {
  std::vector<std::uint32_t> src;
  std::vector<std::uint32_t> dst;
};
EdgeRows edge_endpoint_rows(const GraphFrame& graph);

// The edge rows selected by `spec`; nullopt for `Any` (every row).
std::optional<EdgeFilter> edge_filter(const EdgeFrame& edges, const EdgeTypeSpec& spec);

// The named weight column, checked for presence and type; nullopt when no name is given.
std::optional<WeightColumn> open_weight_column(const EdgeFrame& edges,
                                               const std::optional<std::string>& name,
                                               NonFiniteText style);

// The result table of a per-node algorithm: `_id` (the node table's array, field
// non-nullable Utf8), `_label` (array and field as in the node table) and the metric
// column `name` (non-nullable), one value per node row; no schema metadata. Validated
// as NodeFrame::from_record_batch validates (IoError when Arrow refuses the batch),
// sharing the node table's id map.
NodeFrame node_metric_table(const NodeFrame& nodes, std::vector<double> values,
                            std::string_view name);
NodeFrame node_metric_table(const NodeFrame& nodes, std::vector<std::uint32_t> values,
                            std::string_view name);

}  // namespace algo
}  // namespace vormid
