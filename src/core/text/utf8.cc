/*
 * Decodes UTF-8 one scalar value at a time with decode_utf8. Every count, prefix, suffix, ellipsis
 * and padding helper walks the text through it alone. A malformed byte therefore counts as one
 * character everywhere, and every cut falls on a boundary that decode_utf8 produced.
 */
#include "core/text/utf8.hpp"

namespace vormid::text {

std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Value bits of the continuation byte k positions on, or -1 when there is none.
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    // A byte of the form 10xxxxxx contributes its low six bits; a missing or wrong byte makes the
    // whole sequence fall back to the single lead byte.
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    const int c1 = cont(1);
    if (c1 >= 0) {
      // For example C3 A9: (0x03 << 6) | 0x29 gives U+00E9.
      cp = (char32_t(b0 & 0x1F) << 6) | char32_t(c1);
      return 2;
    }
  } else if ((b0 & 0xF0) == 0xE0) {
    const int c1 = cont(1);
    const int c2 = c1 >= 0 ? cont(2) : -1;
    if (c2 >= 0) {
      cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
      return 3;
    }
  } else if ((b0 & 0xF8) == 0xF0) {
    const int c1 = cont(1);
    const int c2 = c1 >= 0 ? cont(2) : -1;
    const int c3 = c2 >= 0 ? cont(3) : -1;
    if (c3 >= 0) {
      cp = (char32_t(b0 & 0x07) << 18) | (char32_t(c1) << 12) | (char32_t(c2) << 6) |
           char32_t(c3);
      return 4;
    }
  }
  cp = b0;
  return 1;
}

namespace {

// Byte offset just past the first `n` characters of `s` (s.size() when it has fewer).
std::size_t prefix_bytes(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  char32_t cp;
  // Stops after n characters or at the end of s, whichever comes first, so the result never
  // exceeds s.size().
  for (; n > 0 && i < s.size(); --n) i += decode_utf8(s, i, cp);
  return i;
}

}  // namespace

std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  char32_t cp;
  for (std::size_t i = 0; i < s.size(); ++count) i += decode_utf8(s, i, cp);
  return count;
}

std::string_view char_prefix(std::string_view s, std::size_t n) {
  return s.substr(0, prefix_bytes(s, n));
}

std::string_view char_suffix(std::string_view s, std::size_t n) {
  const std::size_t c = char_count(s);
  // Skips the first c - n characters; with c = 5 and n = 2 the view starts after three decoded
  // characters.
  return c <= n ? s : s.substr(prefix_bytes(s, c - n));
}

std::string ellipsis_right(std::string_view s, std::size_t width) {
  if (width == 0) return {};
  // Only the first width+1 characters matter to decide whether the text fits.
  const std::size_t head = prefix_bytes(s, width);
  // head equals s.size() only when s has at most width characters, in which case it is returned
  // unchanged.
  if (head == s.size()) return std::string(s);
  std::string out(s.substr(0, prefix_bytes(s, width - 1)));
  out += kEllipsis;
  return out;
}

std::string ellipsis_middle(std::string_view s, std::size_t width) {
  if (width == 0) return {};
  const std::size_t c = char_count(s);
  if (c <= width) return std::string(s);
  if (width <= 2) return ellipsis_right(s, width);
  // With width 6 and a ten-character text, front is 2 and back is 3, giving "ab…hij".
  const std::size_t front = (width - 1) / 2;
  const std::size_t back = width - 1 - front;
  std::string out(char_prefix(s, front));
  out += kEllipsis;
  out += s.substr(prefix_bytes(s, c - back));
  return out;
}

void append_padded(std::string& out, std::string_view s, std::size_t width) {
  out += s;
  const std::size_t c = char_count(s);
  // Width is counted in scalar values, so a text already at or past width gets no padding.
  if (c < width) out.append(width - c, ' ');
}

std::string pad_right(std::string_view s, std::size_t width) {
  std::string out;
  append_padded(out, s, width);
  return out;
}

}  // namespace vormid::text
