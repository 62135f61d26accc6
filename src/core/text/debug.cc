#include "core/text/debug.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace vormid::text {
namespace {

// Decodes one UTF-8 scalar at s[i]; returns its length (1 for a malformed byte,
// whose value is then the byte itself).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    int c1 = cont(1);
    if (c1 >= 0) {
      cp = (char32_t(b0 & 0x1F) << 6) | char32_t(c1);
      return 2;
    }
  } else if ((b0 & 0xF0) == 0xE0) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 >= 0 && c2 >= 0) {
      cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
      return 3;
    }
  } else if ((b0 & 0xF8) == 0xF0) {
    int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
      cp = (char32_t(b0 & 0x07) << 18) | (char32_t(c1) << 12) | (char32_t(c2) << 6) |
           char32_t(c3);
      return 4;
    }
  }
  cp = b0;
  return 1;
}

// Characters written as \u{..}: controls, and the invisible or combining characters
// that would otherwise change how the quoted text reads.
bool needs_unicode_escape(char32_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c >= 0x80 && c <= 0x9F) return true;
  if (c == 0xAD) return true;
  if (c >= 0x300 && c <= 0x36F) return true;  // combining diacritical marks
  if (c >= 0x200B && c <= 0x200F) return true;
  if (c >= 0x2028 && c <= 0x202E) return true;
  if (c >= 0x2060 && c <= 0x2064) return true;
  if (c == 0xFEFF) return true;
  if (c >= 0xFE00 && c <= 0xFE0F) return true;  // variation selectors
  return false;
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = decode_utf8(s, i, cp);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (needs_unicode_escape(cp)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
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
