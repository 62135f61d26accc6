/*
 * Writes JSON text. Strings are checked as UTF-8, then escaped and quoted. nlohmann values are
 * written recursively in their stored order with no whitespace, with non-finite floats written as
 * null and nesting limited to kMaxJsonDepth. Invalid UTF-8, binary values and nesting that is too
 * deep throw GFError::io_other.
 */
#include "io/gfb/json_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/float_text.hpp"
#include "io/file_io.hpp"
#include "io/json_escape.hpp"

namespace vormid::io::gfb {
namespace {

// The first byte at which `s` stops being UTF-8 (s is known to be invalid): the
// start of the first sequence that does not check on its own.
std::size_t first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte alone; a stray continuation byte is taken as a 2-byte
    // lead and fails there. In "a\xC3(" the scan stops at index 1.
    const std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + len > s.size() || !is_valid_utf8(s.substr(i, len))) return i;
    i += len;
  }
  // Reached only when every sequence checks on its own.
  return s.size();
}

void append_number_float(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  out += text::float_debug(x);
}

void append_value(std::string& out, const nlohmann::ordered_json& v, std::size_t depth) {
  using Kind = nlohmann::ordered_json::value_t;
  // Depth starts at 0 for the top value, so nesting exactly kMaxJsonDepth levels deep is still
  // written and one level more throws.
  if (depth > kMaxJsonDepth) {
    throw GFError::io_other(fmt::format("JSON value nested deeper than {} levels", kMaxJsonDepth));
  }
  switch (v.type()) {
    case Kind::null:
    // A discarded value has no JSON form of its own and is written as null.
    case Kind::discarded:
      out += "null";
      return;
    case Kind::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Kind::number_integer:
      fmt::format_to(std::back_inserter(out), "{}", v.get<std::int64_t>());
      return;
    case Kind::number_unsigned:
      fmt::format_to(std::back_inserter(out), "{}", v.get<std::uint64_t>());
      return;
    case Kind::number_float:
      append_number_float(out, v.get<double>());
      return;
    case Kind::string:
      append_json_string(out, v.get_ref<const std::string&>());
      return;
    case Kind::binary:
      throw GFError::io_other("binary values cannot be written as JSON");
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, item, depth + 1);
      }
      out.push_back(']');
      return;
    }
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, key);
        out.push_back(':');
        append_value(out, item, depth + 1);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    // The index is clamped to the last byte so that text[at] stays in range even when the scan
    // finds no failing sequence.
    const std::size_t at = std::min(first_invalid_utf8(text), text.size() - 1);
    throw GFError::io_other(fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", at,
                                        static_cast<unsigned char>(text[at])));
  }
  out.push_back('"');
  append_json_escaped(out, text, BackspaceFormFeed::Short);
  out.push_back('"');
}

void append_json_value(std::string& out, const nlohmann::ordered_json& value) {
  append_value(out, value, 0);
}

}  // namespace vormid::io::gfb
