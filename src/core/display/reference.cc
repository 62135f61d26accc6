/*
 * Builds the preview step by step: summary, promoted names, every row fully formatted, an optional
 * stable sort on one cell's text, then the top and bottom ends, whose rows alone go to
 * layout_rows.
 */
#include "core/display/reference.hpp"

#include <algorithm>

#include "core/display/profile.hpp"
#include "core/display/projection.hpp"
#include "core/display/width.hpp"
#include "core/frame/graph_frame.hpp"

namespace vormid::display::reference {

DisplaySlice display_slice(const GraphFrame& graph, const DisplayOptions& options) {
  DisplaySlice slice;
  slice.summary = graph_summary(graph);
  const std::vector<std::string> promoted = promoted_attrs(graph, options);
  std::vector<DisplayRow> rows = project_rows(graph, promoted);
  // Fewer than two rows cannot reorder. A row without the `by` cell keys as an empty view, and
  // equal keys keep projection order.
  if (options.sort_by && rows.size() >= 2) {
    const std::string& by = *options.sort_by;
    auto key = [&](const DisplayRow& r) {
      const std::string* cell = r.cells.find(by);
      return cell ? std::string_view(*cell) : std::string_view();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const DisplayRow& a, const DisplayRow& b) { return key(a) < key(b); });
  }
  const std::uint64_t r = rows.size();
  const EndCounts ends = end_counts(options.mode, options.n, r);
  slice.top.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(ends.top));
  slice.bottom.assign(rows.end() - static_cast<std::ptrdiff_t>(ends.bottom), rows.end());
  // Slicing and this subtraction both need end_counts to keep top + bottom within r; r = 10 with 3
  // and 3 kept gives 4 omitted.
  slice.omitted = r - ends.top - ends.bottom;
  slice.columns = layout_rows(options.width, column_specs(promoted), slice.top, slice.bottom);
  slice.order = options.sort_by ? "Sorted" : "StableDerived";
  return slice;
}

}  // namespace vormid::display::reference
