// Column widths and truncation of the graph preview.
//
// After the rows to show are chosen, the layout measures every column over them,
// drops droppable columns while the whole exceeds the width budget, and shortens
// every shown cell to its column's width. Widths count characters (Unicode scalar
// values); the separator between two columns counts 3. Pure functions of their
// arguments; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/display/model.hpp"

namespace vormid::display {

// Room between two columns in the width budget.
inline constexpr std::size_t kColumnSeparator = 3;

// `#`, `src`, `rel`, `dst` and `attrs` are never dropped.
bool is_protected_column(std::string_view name);

// `text` shortened to at most `width` characters by `mode` (a text that fits stays as
// it is; width 0 gives the empty text):
//   Right   keep the first width-1 characters, then "…" (width 1: "…" alone).
//   Middle  keep floor((width-1)/2) leading and the rest trailing characters around
//           "…"; widths 1 and 2 as Right.
//   List    "-" stays whatever the width. A text that fits stays; up to width 12 as
//           Right; otherwise the longest run of whole ", "-separated entries from the
//           start that fits in width-1 characters, then "…" (as Right when not even
//           the first entry fits).
std::string shorten(std::string_view text, std::size_t width, TruncationMode mode);

// The width of each column of `specs` over `rows` (cells under its name; a row without one
// does not count) within `budget`: the name's and the cells' longest character count,
// kept within [min_width, max_width] (a minimum above the maximum wins), and for the
// last `attrs` column at most what the budget leaves after the other columns and the
// separators, but never below 12.
std::vector<std::size_t> compute_widths(std::span<const ColumnSpec> specs,
                                        std::span<const DisplayRow* const> rows,
                                        std::size_t budget);

// Makes each row's cells exactly the given columns' cells (the empty text for a cell
// a row lacks), shortened to their widths by their modes.
void apply_truncation(std::span<const ColumnSpec> specs, std::span<const std::size_t> widths,
                      std::span<DisplayRow> rows);

// Lays the columns out over the top and bottom rows within `width` (none: 100):
// while the total exceeds the budget and at least 6 columns remain, drops the
// droppable column of the largest priority (the last among equals) and measures
// again; then shortens every row's cells. Returns the kept columns with their widths.
std::vector<DisplayColumn> layout_rows(std::optional<std::size_t> width,
                                       std::vector<ColumnSpec> specs,
                                       std::vector<DisplayRow>& top,
                                       std::vector<DisplayRow>& bottom);

}  // namespace vormid::display
