// The text of one table cell as previews and glimpses show it: the one-value text of
// text/value_text.hpp ("<invalid>" when the value cannot be rendered), with every
// line feed written as a backslash and `n` so that a cell stays on its line.
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace arrow {
class Array;
}

namespace vormid::display {

// Replaces every line feed of `text` by the two characters `\` and `n`.
void escape_line_feeds(std::string& text);

// The cell's text, or nothing for a null cell.
std::optional<std::string> format_cell_value(const arrow::Array& array, std::int64_t row);

// The cell's text, "-" for a null cell (the table previews).
std::string cell_text_or_dash(const arrow::Array& array, std::int64_t row);

}  // namespace vormid::display
