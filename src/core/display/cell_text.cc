/*
 * Renders one Arrow cell through value_to_text and escapes its line feeds; a null cell gives
 * nothing, or "-" for the previews.
 */
#include "core/display/cell_text.hpp"

#include <arrow/array.h>

#include "core/text/value_text.hpp"

namespace vormid::display {

void escape_line_feeds(std::string& text) {
  // A text without a line feed is left as it is, with no copy made.
  std::size_t at = text.find('\n');
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t from = 0;
  for (; at != std::string::npos; at = text.find('\n', from)) {
    out.append(text, from, at - from);
    out += "\\n";
    from = at + 1;
  }
  // Appends the tail after the last line feed, so "a<LF>b" becomes "a", then `\` and `n`, then
  // "b".
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

std::optional<std::string> format_cell_value(const arrow::Array& array, std::int64_t row) {
  if (array.IsNull(row)) return std::nullopt;
  std::string text = text::value_to_text(array, row);
  escape_line_feeds(text);
  return text;
}

std::string cell_text_or_dash(const arrow::Array& array, std::int64_t row) {
  auto text = format_cell_value(array, row);
  return text ? std::move(*text) : std::string("-");
}

}  // namespace vormid::display
