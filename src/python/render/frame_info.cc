/*
 * Builds the info text of a node table and of an edge table. Each text gives row and column
 * counts, then node labels or the unique node ids and edge types, then the user columns. Every
 * list goes through list_or_none, so an empty one prints "(none)".
 */
#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/display/profile.hpp"
#include "core/frame/edge_frame.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {
std::string render_node_frame_info(const arrow::RecordBatch& nodes) {
  return fmt::format(
      "NodeFrame info\n  rows: {}\n  columns: {}\n  reserved columns: _id, _label\n"
      "  labels: {}\n  user columns: {}\n",
      nodes.num_rows(), nodes.num_columns(), list_or_none(display::collect_node_labels(nodes)),
      list_or_none(display::attribute_names(*nodes.schema(), &is_node_reserved)));
}

std::string render_edge_frame_info(const EdgeFrame& edges) {
  // Rows and columns are counted on the frame's batch, but the unique node count is asked of the
  // edge frame itself.
  const arrow::RecordBatch& batch = *edges.batch();
  return fmt::format(
      "EdgeFrame info\n  rows: {}\n  columns: {}\n  unique node ids: {}\n  edge types: {}\n"
      "  user columns: {}\n",
      batch.num_rows(), batch.num_columns(), edges.node_count(),
      list_or_none(display::sorted_edge_types(edges)),
      list_or_none(display::attribute_names(*batch.schema(), &is_edge_reserved)));
}

}  // namespace vormid::py::render
