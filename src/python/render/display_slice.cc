/*
 * Renders a display slice as a plain-text table. A summary header line comes first, then column
 * names, a dash rule and the top rows. A line counting omitted rows follows, then the bottom rows.
 * Every column is padded to one shared width, so headers, rules and cells line up.
 */
#include <fmt/format.h>

#include "core/text/utf8.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {

void push_display_row(std::string& out, display::RowCells cells,
                      std::span<const display::DisplayColumn> columns,
                      std::span<const std::size_t> widths) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A row with no cell for a column gets blank padding, which keeps later columns aligned.
    const std::string* cell = cells.find(columns[i].name);
    text::append_padded(out, cell ? std::string_view(*cell) : std::string_view(), widths[i]);
    // Each cell, the last included, is followed by one space.
    out += ' ';
  }
  out += '\n';
}

std::string render_python_display_slice(const display::DisplaySlice& slice) {
  const display::GraphSummary& s = slice.summary;
  std::string out = fmt::format("GraphFrame(rows={}, nodes={}, edges={}, isolated={}, order={})\n",
                                s.row_count, s.node_count, s.edge_count, s.isolated_count,
                                slice.order);
  std::vector<std::size_t> widths;
  widths.reserve(slice.columns.size());
  for (const display::DisplayColumn& c : slice.columns) {
    // A column is at least as wide as its name. For example, name "label" with content width 3
    // gives width 5.
    widths.push_back(std::max(c.width, c.name.size()));
  }
  for (std::size_t i = 0; i < slice.columns.size(); ++i) {
    text::append_padded(out, slice.columns[i].name, widths[i]);
    out += ' ';
  }
  out += '\n';
  for (std::size_t w : widths) {
    out.append(w, '-');
    out += ' ';
  }
  out += '\n';
  for (const display::DisplayRow& r : slice.top) push_display_row(out, r.cells, slice.columns, widths);
  // The omitted-rows marker sits between the head and tail rows and appears only when rows were
  // actually left out.
  if (slice.omitted > 0) fmt::format_to(std::back_inserter(out), "... {} rows omitted ...\n", slice.omitted);
  for (const display::DisplayRow& r : slice.bottom) {
    push_display_row(out, r.cells, slice.columns, widths);
  }
  return out;
}

}  // namespace vormid::py::render
