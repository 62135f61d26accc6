/*
 * Renders the text of a graph describe for one mode: a Types section of node labels and edge
 * types, an Attributes section of node and edge attribute statistics, and a Structure section of
 * degree and component statistics. Mode All joins the three in that order with an empty line
 * between them. Every section ends in a newline, so the "\n" separators each give one empty line.
 */
#include <fmt/format.h>

#include "core/display/attr_stats.hpp"
#include "core/display/profile.hpp"
#include "core/display/structure_stats.hpp"
#include "core/frame/graph_frame.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {
namespace {

std::string describe_types(const GraphFrame& graph) {
  return fmt::format("Types\n  node labels: {}\n  edge types: {}\n",
                     list_or_none(display::collect_node_labels(*graph.nodes().batch())),
                     list_or_none(display::sorted_edge_types(graph.edges())));
}

std::string describe_structure(const GraphFrame& graph) {
  const display::StructureStats s = display::structure_stats(graph);
  return fmt::format(
      "Structure\n"
      "  density: {:.4f}\n"
      "  average out-degree: {:.2f}\n"
      "  average in-degree: {:.2f}\n"
      "  median degree: {:.2f}\n"
      "  max degree: {}\n"
      "  connected components: {}\n"
      "  largest component share: {:.2f}%\n",
      s.density, s.avg_out_degree, s.avg_in_degree, s.median_degree, s.max_degree,
      s.component_count, s.largest_component_share * 100.0);
}

}  // namespace

std::string render_describe_attrs(const display::AttrStatsSummary& stats) {
  std::string out = "Attributes\n";
  // Node attributes come before edge attributes under the single heading.
  append_attr_section(out, "node", stats.node);
  append_attr_section(out, "edge", stats.edge);
  return out;
}

std::string describe_graph(const GraphFrame& graph, display::DescribeMode mode) {
  using M = display::DescribeMode;
  // Wrapped in a lambda so that attribute statistics are gathered only for modes Attrs and All.
  auto attrs = [&] { return render_describe_attrs(display::attr_stats_summary(graph)); };
  switch (mode) {
    case M::Types: return describe_types(graph);
    case M::Attrs: return attrs();
    case M::Structure: return describe_structure(graph);
    case M::All: break;
  }
  // The structure section first: when it fails, nothing else is computed.
  std::string structure = describe_structure(graph);
  return describe_types(graph) + "\n" + attrs() + "\n" + structure;
}

}  // namespace vormid::py::render
