// Graph profiles: the summaries behind a graph preview's header, `info`, `schema` and
// the `types` section of `describe`.
//
// Each function reads the graph once and returns a plain record; none of them changes
// the graph or builds its incoming adjacency. Large passes run on the worker pool
// with results joined in a fixed order, so every record is the same for any number of
// workers. Thread-safe; nothing fails on a graph that passed validation (the only
// exception is std::bad_alloc).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/display/model.hpp"

namespace arrow {
class ListArray;
class RecordBatch;
class Schema;
}  // namespace arrow

namespace vormid {
class EdgeFrame;
class GraphFrame;
}  // namespace vormid

namespace vormid::display {

// The node rows whose id is no edge's `_src` or `_dst`, in node table order.
std::vector<std::uint32_t> isolated_node_rows(const GraphFrame& graph);
// Their ids (views into the node table's `_id` array).
std::vector<std::string_view> isolated_node_ids(const GraphFrame& graph);

// The `_label` column of a node batch when it is a list of texts, else null.
std::shared_ptr<arrow::ListArray> label_lists(const arrow::RecordBatch& nodes);

// Every non-null entry of every non-null `_label` list of a node batch, distinct and
// sorted by bytes. Empty when the batch has no `_label` column or when it is not a
// list of texts.
std::vector<std::string> collect_node_labels(const arrow::RecordBatch& nodes);

// The distinct edge types, sorted by bytes.
std::vector<std::string> sorted_edge_types(const EdgeFrame& edges);

// From the `_direction` codes: "unknown" without a `_direction` column, "empty"
// without rows; otherwise codes 0-2 mark "directed", code 3 "undirected", both
// marks "mixed", neither "empty".
std::string directedness(const GraphFrame& graph);

GraphSummary graph_summary(const GraphFrame& graph);
// The same with the isolated count already known.
GraphSummary graph_summary(const GraphFrame& graph, std::size_t isolated_count);

// The summary, self loops, keys (_src, _dst, _type) of more than one edge row, the
// sorted labels and types, the attribute names and whether a schema was declared.
GraphInfo graph_info(const GraphFrame& graph);

// The sorted labels and types and one field summary per node and edge field.
SchemaSummary schema_summary(const GraphFrame& graph);

// The names of the fields that `reserved` does not name, in schema order.
std::vector<std::string> attribute_names(const arrow::Schema& schema,
                                         bool (*reserved)(std::string_view));

}  // namespace vormid::display
