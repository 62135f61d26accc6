// The graph preview: from a graph and a request to the laid-out rows of a DisplaySlice,
// and the glimpse record built on it.
//
// display_slice projects one row per edge and one per isolated node (row_projector),
// optionally sorts them stably by one column's cell text (as bytes), keeps the rows
// the mode selects from the ends, and lays the columns out within the width budget
// (width.hpp). Only the kept rows are formatted: without a sort they are picked by
// position; with one, every row's key is read and the ends are selected without
// sorting the rest (select_rows.hpp). The result is the same as formatting, sorting
// and selecting every row (reference.hpp holds that plain form for the tests).
//
// Borrow the graph; thread-safe. Nothing fails on a valid graph but std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/display/model.hpp"

namespace vormid {
class GraphFrame;
}

namespace vormid::display {

// The names in `attrs` (repeats dropped, first kept), then with `expand_attrs` each of
// weight, name, timestamp, status and role not listed yet that is a field of the edge
// or the node table.
std::vector<std::string> promoted_attrs(const GraphFrame& graph, const DisplayOptions& options);

// The column layout limits, in display order: #, kind, src, rel, dst, src_type,
// dst_type, one column per promoted name, attrs.
std::vector<ColumnSpec> column_specs(std::span<const std::string> promoted);

// The node type of a node id (see RowProjector); nothing when the id is not a node
// or the node table has no `_label` column.
std::optional<std::string> node_type(const GraphFrame& graph, std::string_view id);

// Every projected row, edge rows then isolated-node rows, unsorted and unshortened.
std::vector<DisplayRow> project_rows(const GraphFrame& graph, std::span<const std::string> promoted);

// Number of rows shown at the top and at the bottom of `rows` rows.
struct EndCounts {
  std::uint64_t top = 0;
  std::uint64_t bottom = 0;
};
EndCounts end_counts(SliceMode mode, std::uint64_t n, std::uint64_t rows);

DisplaySlice display_slice(const GraphFrame& graph, DisplayOptions options);

// display_slice in Head mode; per displayed column its name, data type text and the
// shown cells of the top rows.
GlimpseSummary display_glimpse(const GraphFrame& graph, DisplayOptions options);

// "usize" for #; "Utf8" for the built-in text columns; a promoted column's edge
// field type, else its node field type, else "Utf8".
std::string column_dtype(const GraphFrame& graph, std::string_view name);

}  // namespace vormid::display
