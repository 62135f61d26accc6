// UTF-8 helpers for display text: widths count Unicode scalar values, never bytes
// and never East Asian "wide" columns.
//
// Malformed input never makes these functions fail or split a character: a byte that
// does not start a well-formed sequence counts as one character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vormid::text {

// The single character that ends a shortened text (U+2026).
inline constexpr std::string_view kEllipsis = "\u2026";

// Decodes the scalar value starting at byte `i` (< s.size()) into `cp` and returns the
// length of its encoding. A malformed byte yields its own value and length 1.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

// Number of scalar values in `s`.
std::size_t char_count(std::string_view s);

// The first `n` scalar values of `s` (all of `s` when it has fewer).
std::string_view char_prefix(std::string_view s, std::size_t n);

// The last `n` scalar values of `s` (all of `s` when it has fewer).
std::string_view char_suffix(std::string_view s, std::size_t n);

// Shortens `s` to at most `width` characters, keeping its start: width 0 gives "",
// a text that fits stays, width 1 gives "…", otherwise the first width-1 characters
// followed by "…".
std::string ellipsis_right(std::string_view s, std::size_t width);

// Shortens `s` to at most `width` characters, keeping its start and its end:
// width 0 gives "", a text that fits stays, widths 1 and 2 fall back to
// ellipsis_right, otherwise floor((width-1)/2) leading characters, "…", and the
// remaining width-1-floor((width-1)/2) trailing characters.
std::string ellipsis_middle(std::string_view s, std::size_t width);

// Appends `s` to `out` followed by spaces up to `width` characters; never cuts `s`.
void append_padded(std::string& out, std::string_view s, std::size_t width);
std::string pad_right(std::string_view s, std::size_t width);

}  // namespace vormid::text
