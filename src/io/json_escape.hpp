// The body of a JSON string literal, for the formats that write one (the graph
// text's strings, the container's JSON records).
//
// `"` and `\` are escaped, and so is every control character U+0000 to U+001F: line
// feed, carriage return and tab by their short escapes, the rest as \u00XX (lower-case
// hex). Every other byte is copied as it is (non-ASCII text stays UTF-8). Backspace
// and form feed have short escapes in JSON too, but not every reader takes them (the
// graph text grammar does not), so each format says how it writes them.
//
// Pure; the caller checks the text is UTF-8 where the format asks for it.
#pragma once

#include <string>
#include <string_view>

namespace vormid::io {

// How backspace (U+0008) and form feed (U+000C) are written.
enum class BackspaceFormFeed : bool {
  Unicode,  // \u0008, \u000c
  Short,    // \b, \f
};

// Appends `s` escaped as the inside of a JSON string literal (no quotes).
inline void append_json_escaped(std::string& out, std::string_view s, BackspaceFormFeed style) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b':
        if (style == BackspaceFormFeed::Short) {
          out += "\\b";
          continue;
        }
        break;
      case '\f':
        if (style == BackspaceFormFeed::Short) {
          out += "\\f";
          continue;
        }
        break;
      default: break;
    }
    const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
    out.append(escape, sizeof escape);
  }
  out.append(s.data() + run, s.size() - run);
}

}  // namespace vormid::io
