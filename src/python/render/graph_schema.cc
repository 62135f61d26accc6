/*
 * Lays out the graph schema text. A heading says whether the schema was declared or observed and
 * lists the node labels and edge types. Then come the node fields and, after an empty line, the
 * edge fields, each field on one padded line.
 */
#include <fmt/format.h>

#include "core/text/utf8.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {
namespace {

// The widths 14, 18 and 8 are minimums; a longer name or type stays whole and shifts the rest of
// its line.
void append_fields(std::string& out, std::span<const display::SchemaFieldSummary> fields) {
  for (const display::SchemaFieldSummary& f : fields) {
    out += "  ";
    text::append_padded(out, f.name, 14);
    out += ' ';
    text::append_padded(out, f.dtype, 18);
    out += ' ';
    text::append_padded(out, f.nullable ? "nullable" : "required", 8);
    out += ' ';
    out += f.reserved ? "reserved" : "user";
    out += '\n';
  }
}

}  // namespace

std::string render_graph_schema(const display::SchemaSummary& schema) {
  // Both lists print "(none)" when empty, and the heading already ends with the "Node fields"
  // title that the first append_fields call fills.
  std::string out = fmt::format("Schema ({})\nNode labels: {}\nEdge types: {}\n\nNode fields\n",
                                schema.declared_schema ? "declared" : "observed",
                                list_or_none(schema.node_labels), list_or_none(schema.edge_types));
  append_fields(out, schema.node_fields);
  out += "\nEdge fields\n";
  append_fields(out, schema.edge_fields);
  return out;
}

}  // namespace vormid::py::render
