/*
 * Builds the graph preview: chooses the promoted attribute columns, projects edges and isolated
 * nodes into rows with RowProjector, decides how many rows each end shows with end_counts and,
 * when sorting, which rows with select_ends, then lays the columns out to the width budget.
 * display_glimpse reuses display_slice in Head mode and turns its laid-out columns into per-column
 * value lists, with dtypes from column_dtype.
 */
#include "core/display/projection.hpp"

#include <algorithm>

#include <arrow/api.h>

#include "core/display/profile.hpp"
#include "core/display/row_projector.hpp"
#include "core/display/select_rows.hpp"
#include "core/display/width.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/arrow_type_name.hpp"

namespace vormid::display {
namespace {

constexpr std::string_view kWellKnownAttrs[] = {"weight", "name", "timestamp", "status", "role"};
constexpr std::size_t kPromotedMinWidth = 6;
constexpr std::size_t kPromotedMaxWidth = 16;

// A negative index means absent; a name repeated in the schema resolves to its first field.
std::shared_ptr<arrow::Field> first_field(const arrow::Schema& schema, std::string_view name) {
  const int i = frame::first_field_index(schema, name);
  return i < 0 ? nullptr : schema.field(i);
}

}  // namespace

// Requested names come first in request order, then the well-known names present in the edge or
// node schema in kWellKnownAttrs order; any name is kept once.
std::vector<std::string> promoted_attrs(const GraphFrame& graph, const DisplayOptions& options) {
  std::vector<std::string> out;
  auto add = [&](std::string_view name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
  };
  for (const std::string& name : options.attrs) add(name);
  if (options.expand_attrs) {
    const arrow::Schema& edges = *graph.edges().batch()->schema();
    const arrow::Schema& nodes = *graph.nodes().batch()->schema();
    for (std::string_view name : kWellKnownAttrs) {
      if (first_field(edges, name) || first_field(nodes, name)) add(name);
    }
  }
  return out;
}

std::vector<ColumnSpec> column_specs(std::span<const std::string> promoted) {
  using M = TruncationMode;
  // Drop order by priority: kind (3) first, then src_type and dst_type (2), then promoted columns
  // (1); #, src, rel, dst and attrs have 0 and stay.
  std::vector<ColumnSpec> specs = {
      {"#", 0, 2, 6, M::Right},          {"kind", 3, 4, 4, M::Right},
      {"src", 0, 3, 18, M::Right},       {"rel", 0, 3, 18, M::Middle},
      {"dst", 0, 3, 18, M::Right},       {"src_type", 2, 8, 14, M::Right},
      {"dst_type", 2, 8, 14, M::Right},
  };
  for (const std::string& name : promoted) {
    // The minimum counts the name's bytes; a name longer than the maximum keeps its
    // minimum (compute_widths lets the minimum win).
    specs.push_back({name, 1, std::max(name.size(), kPromotedMinWidth), kPromotedMaxWidth,
                     M::Right});
  }
  specs.push_back({"attrs", 0, 12, 48, M::List});
  return specs;
}

std::optional<std::string> node_type(const GraphFrame& graph, std::string_view id) {
  const auto row = graph.node_row(id);
  if (!row) return std::nullopt;
  const auto labels = label_lists(*graph.nodes().batch());
  return node_type_of_row(labels.get(), *row);
}

std::vector<DisplayRow> project_rows(const GraphFrame& graph,
                                     std::span<const std::string> promoted) {
  const RowProjector projector(graph, std::vector<std::string>(promoted.begin(), promoted.end()));
  std::vector<DisplayRow> rows;
  rows.reserve(projector.row_count());
  for (std::uint64_t p = 0; p < projector.row_count(); ++p) rows.push_back(projector.row(p));
  return rows;
}

EndCounts end_counts(SliceMode mode, std::uint64_t n, std::uint64_t rows) {
  switch (mode) {
    // Both single-ended modes cap at the row count.
    case SliceMode::Head: return {std::min(n, rows), 0};
    case SliceMode::Tail: return {0, std::min(n, rows)};
    case SliceMode::HeadTail: break;
  }
  // n = 5 of 100 rows shows 2 at the top and 3 at the bottom; n >= rows shows every row at the top
  // and omits none.
  if (n < rows) return {n / 2, n - n / 2};
  return {rows, 0};
}

DisplaySlice display_slice(const GraphFrame& graph, DisplayOptions options) {
  const RowProjector projector(graph, promoted_attrs(graph, options));
  DisplaySlice slice;
  slice.summary = graph_summary(graph, projector.isolated_count());
  const std::uint64_t rows = projector.row_count();
  const EndCounts ends = end_counts(options.mode, options.n, rows);

  EndPositions picked;
  const SortColumn key = options.sort_by ? projector.sort_column(*options.sort_by) : SortColumn{};
  // Fewer than two rows or a constant sort column keeps table order, so the ends are taken
  // directly by position.
  if (rows >= 2 && key.kind != SortColumn::Kind::Constant) {
    picked = select_ends(rows, ends.top, ends.bottom, false,
                         [&](std::uint64_t p, std::string& scratch) {
                           return projector.sort_key(key, p, scratch);
                         });
  } else {
    for (std::uint64_t p = 0; p < ends.top; ++p) picked.first.push_back(p);
    // end_counts keeps top + bottom <= rows, so rows - ends.bottom cannot wrap and the two lists
    // never overlap.
    for (std::uint64_t p = rows - ends.bottom; p < rows; ++p) picked.last.push_back(p);
  }
  for (std::uint64_t p : picked.first) slice.top.push_back(projector.row(p));
  for (std::uint64_t p : picked.last) slice.bottom.push_back(projector.row(p));
  slice.omitted = rows - slice.top.size() - slice.bottom.size();
  slice.columns =
      layout_rows(options.width, column_specs(projector.promoted()), slice.top, slice.bottom);
  // "Sorted" whenever sort_by is given, even when the key was constant and table order was kept.
  slice.order = options.sort_by ? "Sorted" : "StableDerived";
  return slice;
}

GlimpseSummary display_glimpse(const GraphFrame& graph, DisplayOptions options) {
  // Head mode makes the glimpse the first n rows of the preview order, sorted when sort_by is set.
  options.mode = SliceMode::Head;
  const DisplaySlice slice = display_slice(graph, std::move(options));
  GlimpseSummary g;
  g.rows_sampled = slice.top.size();
  for (const DisplayColumn& c : slice.columns) {
    GlimpseColumn col{c.name, column_dtype(graph, c.name), {}};
    for (const DisplayRow& r : slice.top) {
      const std::string* cell = r.cells.find(c.name);
      // A row without a cell for this column contributes an empty text, so every column has
      // rows_sampled values.
      col.values.push_back(cell ? *cell : std::string());
    }
    g.columns.push_back(std::move(col));
  }
  return g;
}

std::string column_dtype(const GraphFrame& graph, std::string_view name) {
  // Synthetic columns are typed first; other names take the first matching edge field, then node
  // field, and otherwise fall back to Utf8.
  if (name == "#") return "usize";
  static constexpr std::string_view kText[] = {"src",   "rel",      "dst",     "kind",
                                               "attrs", "src_type", "dst_type"};
  if (std::find(std::begin(kText), std::end(kText), name) != std::end(kText)) return "Utf8";
  if (auto f = first_field(*graph.edges().batch()->schema(), name)) {
    return text::arrow_type_name(*f->type());
  }
  if (auto f = first_field(*graph.nodes().batch()->schema(), name)) {
    return text::arrow_type_name(*f->type());
  }
  return "Utf8";
}

}  // namespace vormid::display
