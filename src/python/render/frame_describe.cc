/*
 * Renders describe text for a single node or edge frame. sections() picks the Types, Attributes or
 * Structure section for the mode, or joins all three for All. Each section is passed as a lambda,
 * so only the requested ones are computed. Types lists labels or edge types followed by every
 * schema field with its Arrow type name. Structure gives row and column counts and per-kind
 * figures.
 */
#include <algorithm>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/display/attr_stats.hpp"
#include "core/display/profile.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/text/utf8.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {
namespace {

void append_field_types(std::string& out, const arrow::Schema& schema) {
  out += "  fields\n";
  for (const auto& f : schema.fields()) {
    out += "    ";
    // Field names are padded to 14 columns so that the type names line up.
    text::append_padded(out, f->name(), 14);
    out += ' ';
    out += text::arrow_type_name(*f->type());
    out += '\n';
  }
}

// The sections in the order of mode "all", with an empty line between them.
template <class Types, class Attrs, class Structure>
std::string sections(display::DescribeMode mode, Types types, Attrs attrs, Structure structure) {
  using M = display::DescribeMode;
  switch (mode) {
    case M::Types: return types();
    case M::Attrs: return attrs();
    case M::Structure: return structure();
    case M::All: break;
  }
  // Every section ends in a newline, so each "\n" separator leaves one empty line.
  return types() + "\n" + attrs() + "\n" + structure();
}

}  // namespace

std::string render_frame_attr_describe(std::string_view scope, const arrow::RecordBatch& batch,
                                       bool (*reserved)(std::string_view)) {
  std::string out = "Attributes\n";
  append_attr_section(out, scope,
                      display::table_attr_stats(batch, scope, reserved, display::LineFeeds::Escape));
  return out;
}

std::string describe_node_frame(const arrow::RecordBatch& nodes, display::DescribeMode mode) {
  return sections(
      mode,
      [&] {
        std::string out = fmt::format("Types\n  labels: {}\n",
                                      list_or_none(display::collect_node_labels(nodes)));
        append_field_types(out, *nodes.schema());
        return out;
      },
      [&] { return render_frame_attr_describe("node", nodes, &is_node_reserved); },
      [&] {
        // The node labels are collected again here, independently of the Types section, so this
        // mode also works on its own.
        return fmt::format("Structure\n  rows: {}\n  columns: {}\n  distinct labels: {}\n",
                           nodes.num_rows(), nodes.num_columns(),
                           display::collect_node_labels(nodes).size());
      });
}

std::string describe_edge_frame(const EdgeFrame& edges, display::DescribeMode mode) {
  const arrow::RecordBatch& batch = *edges.batch();
  return sections(
      mode,
      [&] {
        std::string out =
            fmt::format("Types\n  edge types: {}\n", list_or_none(display::sorted_edge_types(edges)));
        append_field_types(out, *batch.schema());
        return out;
      },
      [&] { return render_frame_attr_describe("edge", batch, &is_edge_reserved); },
      [&] {
        return fmt::format(
            "Structure\n  rows: {}\n  columns: {}\n  unique node ids: {}\n  edge type count: {}\n",
            batch.num_rows(), batch.num_columns(), edges.node_count(),
            edges.type_index().types.size());
      });
}

}  // namespace vormid::py::render
