/*
 * Formats the graph info text in one fmt::format call. It gives the summary counts, self loops and
 * multi-edge keys, and whether the schema was declared or observed. Four lists follow, each
 * "(none)" when empty.
 */
#include <fmt/format.h>

#include "python/render/render.hpp"

namespace vormid::py::render {

std::string render_graph_info(const display::GraphInfo& info) {
  const display::GraphSummary& s = info.summary;
  return fmt::format(
      "Graph info\n"
      "  nodes: {}\n"
      "  edges: {}\n"
      "  isolated nodes: {}\n"
      "  directedness: {}\n"
      "  self loops: {}\n"
      "  multi-edge keys: {}\n"
      "  schema: {}\n"
      "\n"
      "Node labels: {}\n"
      "Edge types: {}\n"
      "Node attrs: {}\n"
      "Edge attrs: {}\n",
      s.node_count, s.edge_count, s.isolated_count, s.directedness, info.self_loops,
      info.multi_edge_keys, info.declared_schema ? "declared" : "observed",
      list_or_none(info.node_labels), list_or_none(info.edge_types),
      list_or_none(info.node_attributes), list_or_none(info.edge_attributes));
}

}  // namespace vormid::py::render
