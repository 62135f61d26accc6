// Display text: what the Python graph, node table and edge table classes return from
// their display methods. Every text is built in one buffer and returned; nothing is
// printed. One renderer a file; the records come from core/display.
//
// Widths in these texts count characters (Unicode scalar values); a padded field is
// filled with blanks on the right and never cut. Pure C++: the only Python-facing part
// is describe_mode (a ValueError for an unknown mode). Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/display/model.hpp"

namespace arrow {
class RecordBatch;
class Schema;
}  // namespace arrow

namespace vormid {
class EdgeFrame;
class GraphFrame;
}  // namespace vormid

namespace vormid::py::render {

// ---- shared pieces (text.cc) ----

// The entries joined by ", ", or "(none)" when there are none.
std::string list_or_none(std::span<const std::string> items);
// "    {:<18} {:<16} non-null={} null={} distinct={} samples={}" lines of a scope:
// "  {scope}: (none)" without stats, else "  {scope}" and one line each.
void append_attr_section(std::string& out, std::string_view scope,
                         std::span<const display::AttributeStats> stats);

// "  {:<12} {:<18} {}" of a glimpse: the name, the type and the values joined by
// " | " ("-" without values).
void append_glimpse_line(std::string& out, std::string_view name, std::string_view dtype,
                         std::span<const std::string> values);

// The mode of `describe`; ValueError "unsupported describe mode: {}; expected one
// of: all, types, attrs, structure" for any other text (describe_mode.cc).
display::DescribeMode describe_mode(std::string_view text);

// ---- the graph (one renderer a file) ----

// The preview: a "GraphFrame(rows=…, nodes=…, edges=…, isolated=…, order=…)" line,
// the header, a rule, the top rows, "... {} rows omitted ..." when rows were left
// out, the bottom rows. Columns are as wide as their laid-out width or their name's
// byte length, whichever is larger; every line but the first ends with a blank.
std::string render_python_display_slice(const display::DisplaySlice& slice);
// One row line; the cells are consumed.
void push_display_row(std::string& out, display::RowCells cells,
                      std::span<const display::DisplayColumn> columns,
                      std::span<const std::size_t> widths);

// The sections of describe: "Types", "Attributes", "Structure", or all three with
// an empty line between them. A failing structure computation throws its error and
// no text is returned.
std::string describe_graph(const GraphFrame& graph, display::DescribeMode mode);
std::string render_describe_attrs(const display::AttrStatsSummary& stats);

std::string render_graph_info(const display::GraphInfo& info);
std::string render_graph_schema(const display::SchemaSummary& schema);
std::string render_graph_glimpse(const display::GlimpseSummary& glimpse);

// ---- node and edge tables ----

// The table's preview after the caller's first line: every column in schema order,
// the rows of frame_rows (core/display/frame_order.hpp). Without `width` each column
// is as wide as its name and its shown cells; with width W and k columns each is
// max((W - k) / k, 4) wide, names and cells ending in "…" when longer. KeyError
// "column not found: {}" for a `sort_by` that names no column. A text too large to
// be built at all raises MemoryError before its buffer is allocated.
std::string render_frame_preview(std::string_view first_line, const arrow::RecordBatch& batch,
                                 display::SliceMode mode, std::uint64_t n,
                                 const std::optional<std::string>& sort_by, bool descending,
                                 std::optional<std::size_t> width);
// The `Right` shortening of a table cell.
std::string truncate_display(std::string_view text, std::size_t width);

// "{kind} glimpse (rows sampled: {})" and per column its name, type and the cells
// of the first `n` rows of the order joined by " | " ("-" without rows); with
// `width`, each cell shortened to max(width / 3, 8).
std::string render_frame_glimpse(std::string_view kind, const arrow::RecordBatch& batch,
                                 std::uint64_t n, const std::optional<std::string>& sort_by,
                                 bool descending, std::optional<std::size_t> width);

// "{kind} schema" and one "  {:<14} {:<24} {:<8} {}" line per field.
std::string render_frame_schema(std::string_view kind, const arrow::Schema& schema,
                                std::span<const std::string_view> reserved);

std::string describe_node_frame(const arrow::RecordBatch& nodes, display::DescribeMode mode);
std::string describe_edge_frame(const EdgeFrame& edges, display::DescribeMode mode);
// "Attributes", then the attribute section of the fields `reserved` does not name.
std::string render_frame_attr_describe(std::string_view scope, const arrow::RecordBatch& batch,
                                       bool (*reserved)(std::string_view));

std::string render_node_frame_info(const arrow::RecordBatch& nodes);
std::string render_edge_frame_info(const EdgeFrame& edges);

}  // namespace vormid::py::render
