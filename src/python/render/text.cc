/*
 * Shared line builders for the render files. list_or_none joins names, and the other two append
 * padded lines to a caller's buffer rather than returning text. Values in attribute and glimpse
 * lines are joined by " | ", and "-" stands for no values, so a line never ends after its label.
 */
#include <fmt/format.h>

#include "core/text/utf8.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {

std::string list_or_none(std::span<const std::string> items) {
  if (items.empty()) return "(none)";
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before every entry but the first, so a single entry has no comma.
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

void append_attr_section(std::string& out, std::string_view scope,
                         std::span<const display::AttributeStats> stats) {
  // An empty stats list prints one "(none)" line in place of the scope heading and its lines.
  if (stats.empty()) {
    fmt::format_to(std::back_inserter(out), "  {}: (none)\n", scope);
    return;
  }
  fmt::format_to(std::back_inserter(out), "  {}\n", scope);
  for (const display::AttributeStats& a : stats) {
    out += "    ";
    text::append_padded(out, a.name, 18);
    out += ' ';
    text::append_padded(out, a.dtype, 16);
    fmt::format_to(std::back_inserter(out), " non-null={} null={} distinct={} samples=", a.non_null,
                   a.null, a.distinct);
    // With no samples the line shows "-" instead of ending right after "samples=".
    if (a.samples.empty()) {
      out += '-';
    } else {
      for (std::size_t i = 0; i < a.samples.size(); ++i) {
        if (i) out += " | ";
        out += a.samples[i];
      }
    }
    out += '\n';
  }
}

void append_glimpse_line(std::string& out, std::string_view name, std::string_view dtype,
                         std::span<const std::string> values) {
  out += "  ";
  text::append_padded(out, name, 12);
  out += ' ';
  text::append_padded(out, dtype, 18);
  out += ' ';
  // With no values the line shows "-" so the value column is never blank.
  if (values.empty()) {
    out += '-';
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += " | ";
      out += values[i];
    }
  }
  out += '\n';
}

}  // namespace vormid::py::render
