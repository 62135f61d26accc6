/*
 * Implements the two out-of-line pieces of the display model: RowCells' name lookups and the
 * `describe` mode parser. Both RowCells methods scan the cells linearly in stored order.
 */
#include "core/display/model.hpp"

namespace vormid::display {

// The scan stops at the first match, so a replaced name keeps the position of its first setting;
// only a name not yet present is appended at the end.
void RowCells::set(std::string_view name, std::string text) {
  for (auto& [n, t] : cells_) {
    if (n == name) {
      t = std::move(text);
      return;
    }
  }
  cells_.emplace_back(std::string(name), std::move(text));
}

const std::string* RowCells::find(std::string_view name) const {
  for (const auto& [n, t] : cells_) {
    if (n == name) return &t;
  }
  return nullptr;
}

std::optional<DescribeMode> parse_describe_mode(std::string_view text) {
  if (text == "all") return DescribeMode::All;
  if (text == "types") return DescribeMode::Types;
  if (text == "attrs") return DescribeMode::Attrs;
  if (text == "structure") return DescribeMode::Structure;
  return std::nullopt;
}

}  // namespace vormid::display
