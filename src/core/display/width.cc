/*
 * Fits the graph preview's columns into a character budget and shortens cells to match.
 * layout_rows measures every column over the top and bottom rows together through compute_widths.
 * While total_width exceeds the budget, it drops one unprotected column and measures again.
 * apply_truncation then rewrites every row's cells through shorten. The widths vector is
 * index-parallel to specs, so it is recomputed after each erase.
 */
#include "core/display/width.hpp"

#include <algorithm>

#include "core/text/utf8.hpp"

namespace vormid::display {
namespace {

constexpr std::size_t kMinAttrsWidth = 12;
constexpr std::string_view kAttrs = "attrs";
constexpr std::string_view kListSeparator = ", ";

// Stops at zero, so a budget smaller than the fixed columns leaves no room instead of wrapping
// around.
std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

std::string shorten_list(std::string_view text, std::size_t width) {
  if (text == "-") return std::string(text);
  if (text::char_count(text) <= width) return std::string(text);
  // Past this point width exceeds 12, so the width - 1 of the walk below cannot wrap.
  if (width <= kMinAttrsWidth) return text::ellipsis_right(text, width);
  // Entries are accepted while the joined text leaves room for the ellipsis; the
  // first entry that would not fit ends the walk.
  std::string accepted;
  std::size_t accepted_chars = 0;
  std::size_t from = 0;
  for (bool first = true;; first = false) {
    const std::size_t at = text.find(kListSeparator, from);
    const std::string_view entry =
        text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    // Characters the joined text would have with this entry added; the separator is ASCII, so its
    // byte size is its character count. Example: "alpha, beta, gamma" at width 14 accepts "alpha"
    // (5) and "alpha, beta" (11), stops at 18 > 13, and returns "alpha, beta…".
    const std::size_t candidate_chars =
        first ? text::char_count(entry)
              : accepted_chars + kListSeparator.size() + text::char_count(entry);
    if (candidate_chars > width - 1) break;
    if (!first) accepted += kListSeparator;
    accepted += entry;
    accepted_chars = candidate_chars;
    if (at == std::string_view::npos) break;
    from = at + kListSeparator.size();
  }
  // Empty only when the first entry alone exceeds width - 1.
  if (accepted.empty()) return text::ellipsis_right(text, width);
  accepted += text::kEllipsis;
  return accepted;
}

// Example: widths 5, 10 and 20 give 35 plus two separators of 3, so 41.
std::size_t total_width(std::span<const std::size_t> widths) {
  std::size_t total = 0;
  for (std::size_t w : widths) total += w;
  if (!widths.empty()) total += kColumnSeparator * (widths.size() - 1);
  return total;
}

}  // namespace

bool is_protected_column(std::string_view name) {
  return name == "#" || name == "src" || name == "rel" || name == "dst" || name == kAttrs;
}

std::string shorten(std::string_view text, std::size_t width, TruncationMode mode) {
  switch (mode) {
    case TruncationMode::Middle: return text::ellipsis_middle(text, width);
    case TruncationMode::List: return shorten_list(text, width);
    case TruncationMode::Right: break;
  }
  return text::ellipsis_right(text, width);
}

std::vector<std::size_t> compute_widths(std::span<const ColumnSpec> specs,
                                        std::span<const DisplayRow* const> rows,
                                        std::size_t budget) {
  std::vector<std::size_t> widths(specs.size());
  std::size_t fixed = 0;
  std::optional<std::size_t> attrs_at;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ColumnSpec& spec = specs[i];
    std::size_t natural = text::char_count(spec.name);
    for (const DisplayRow* row : rows) {
      if (const std::string* cell = row->cells.find(spec.name)) {
        natural = std::max(natural, text::char_count(*cell));
      }
    }
    // Not std::clamp: a promoted name longer than the maximum width makes the
    // minimum the larger bound, and the minimum is what keeps the name readable.
    widths[i] = std::max(std::min(natural, spec.max_width), spec.min_width);
    if (spec.name == kAttrs) {
      attrs_at = i;
    } else {
      fixed += widths[i];
    }
  }
  if (attrs_at) {
    const std::size_t separators = kColumnSeparator * (specs.size() - 1);
    // Example: budget 100, other columns 60 wide and five columns (12 of separators) leave room
    // 28. An attrs column measured at 40 gets 28, and one measured at 8 is raised to 12.
    const std::size_t room =
        std::max(saturating_sub(saturating_sub(budget, fixed), separators), kMinAttrsWidth);
    widths[*attrs_at] = std::min(room, std::max(widths[*attrs_at], kMinAttrsWidth));
  }
  return widths;
}

void apply_truncation(std::span<const ColumnSpec> specs, std::span<const std::size_t> widths,
                      std::span<DisplayRow> rows) {
  for (DisplayRow& row : rows) {
    RowCells shortened;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      // A missing cell becomes the empty text, which always fits. Cells under names outside specs
      // vanish because the whole map is replaced.
      const std::string* cell = row.cells.find(specs[i].name);
      shortened.set(specs[i].name,
                    shorten(cell ? std::string_view(*cell) : std::string_view(), widths[i],
                            specs[i].mode));
    }
    row.cells = std::move(shortened);
  }
}

std::vector<DisplayColumn> layout_rows(std::optional<std::size_t> width,
                                       std::vector<ColumnSpec> specs,
                                       std::vector<DisplayRow>& top,
                                       std::vector<DisplayRow>& bottom) {
  const std::size_t budget = width.value_or(kDefaultWidth);
  std::vector<const DisplayRow*> rows;
  rows.reserve(top.size() + bottom.size());
  for (const DisplayRow& r : top) rows.push_back(&r);
  for (const DisplayRow& r : bottom) rows.push_back(&r);

  std::vector<std::size_t> widths = compute_widths(specs, rows, budget);
  // With fewer than 6 columns, or with only protected ones left, the loop stops and the layout may
  // stay wider than the budget.
  while (total_width(widths) > budget && specs.size() >= 6) {
    std::optional<std::size_t> drop;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      if (is_protected_column(specs[i].name)) continue;
      // The >= makes the last of several equal-priority columns the one dropped.
      if (!drop || specs[i].priority >= specs[*drop].priority) drop = i;
    }
    if (!drop) break;
    specs.erase(specs.begin() + static_cast<std::ptrdiff_t>(*drop));
    // Measured again because the freed room can widen the attrs column.
    widths = compute_widths(specs, rows, budget);
  }
  apply_truncation(specs, widths, top);
  apply_truncation(specs, widths, bottom);
  std::vector<DisplayColumn> columns;
  columns.reserve(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) columns.push_back({specs[i].name, widths[i]});
  return columns;
}

}  // namespace vormid::display
