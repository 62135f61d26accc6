/*
 * Implements the structural debug text. append_quoted escapes a string one decoded character at a
 * time. The debug_* builders only join already rendered pieces with fixed punctuation and add no
 * quoting of their own, so callers must render and quote every key and value first.
 */
#include "core/text/debug.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "core/text/escape_table.hpp"
#include "core/text/utf8.hpp"

namespace vormid::text {

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    // For a malformed byte decode_utf8 yields the byte value with length 1. The default branch
    // tells this apart from a real character, since any real character from U+0080 up takes at
    // least two bytes.
    std::size_t n = decode_utf8(s, i, cp);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (n == 1 && cp >= 0x80) {
          // A byte that starts no well-formed sequence: keep the output valid UTF-8.
          out += "\uFFFD";
        } else if (needs_unicode_escape(cp)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          // Printable characters are copied as their original bytes.
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out.push_back('"');
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

template <class Fields>
static std::string struct_impl(std::string_view name, const Fields& fields) {
  std::string out(name);
  if (fields.size() == 0) return out;
  out += " { ";
  bool first = true;
  // Fields appear in the caller's order; duplicate keys are written as given.
  for (const auto& [k, v] : fields) {
    if (!first) out += ", ";
    first = false;
    out += k;
    out += ": ";
    out += v;
  }
  out += " }";
  return out;
}

std::string debug_struct(std::string_view name,
                         std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  return struct_impl(name, fields);
}

std::string debug_struct(std::string_view name,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
  return struct_impl(name, fields);
}

std::string debug_tuple(std::string_view name, std::string_view payload) {
  std::string out(name);
  out += '(';
  out += payload;
  out += ')';
  return out;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  out += ']';
  return out;
}

std::string debug_map(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += entries[i].first;
    out += ": ";
    out += entries[i].second;
  }
  out += '}';
  return out;
}

std::string debug_option(const std::optional<std::string>& rendered) {
  return rendered ? debug_tuple("Some", *rendered) : std::string("None");
}

}  // namespace vormid::text
