/*
 * Decodes the values of string, integer and float tokens whose shape the grammar has already
 * checked. decode_string copies runs of plain bytes and expands escapes, combining a surrogate
 * pair into one code point written as UTF-8. Invalid strings are reported with the JSON library's
 * own message. read_integer and read_float use std::from_chars. read_float turns an out-of-range
 * result into a signed infinity or zero by locating the power of ten of the leading digit.
 */
#include "io/gf/literals.hpp"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vormid::io::gf {
namespace {

// Only hex digits reach this, so anything that is neither a decimal digit nor a lowercase letter
// is read as an uppercase A to F.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

void append_utf8(std::string& out, char32_t cp) {
  // UTF-8 uses 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4. E.g. U+00E9 gives 0xC3
  // 0xA9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The JSON reader's own account of why `literal` is no JSON string, without the
// library's bracketed exception id.
[[noreturn]] void throw_invalid_string(std::string_view literal) {
  // Fallback reason, kept if the JSON parser accepts the literal after all.
  std::string reason = "invalid string literal";
  try {
    (void)nlohmann::json::parse(literal);
  } catch (const nlohmann::json::exception& e) {
    reason = e.what();
    // The library's message begins with a bracketed id and a space; everything through "] " is
    // dropped.
    if (!reason.empty() && reason.front() == '[') {
      const std::size_t close = reason.find("] ");
      if (close != std::string::npos) reason.erase(0, close + 2);
    }
  }
  throw GFError::parse_error(fmt::format("invalid string literal {}: {}", literal, reason));
}

// The four hex digits at `p` (the grammar guarantees them after "\u").
char32_t read_hex4(std::string_view s, std::size_t p) {
  return static_cast<char32_t>((hex_value(s[p]) << 12) | (hex_value(s[p + 1]) << 8) |
                               (hex_value(s[p + 2]) << 4) | hex_value(s[p + 3]));
}

}  // namespace

bool string_is_plain(std::string_view literal) {
  // Scans only between the quotes; a token shorter than three bytes has nothing to scan and counts
  // as plain.
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(literal[i]);
    if (c < 0x20 || c == '\\') return false;
  }
  return true;
}

void decode_string(std::string_view literal, std::string& out) {
  // The token includes both quotes, so its content is the range [1, size - 1).
  const std::size_t end = literal.size() - 1;  // the closing quote
  std::size_t i = 1;
  while (i < end) {
    const char c = literal[i];
    if (static_cast<unsigned char>(c) < 0x20) throw_invalid_string(literal);
    if (c != '\\') {
      // Appends the longest run of ordinary bytes at once rather than byte by byte.
      const std::size_t run = i;
      while (i < end && literal[i] != '\\' && static_cast<unsigned char>(literal[i]) >= 0x20) ++i;
      out.append(literal.substr(run, i - run));
      continue;
    }
    const char e = literal[i + 1];
    switch (e) {
      case '"': out.push_back('"'); i += 2; continue;
      case '\\': out.push_back('\\'); i += 2; continue;
      case 'n': out.push_back('\n'); i += 2; continue;
      case 'r': out.push_back('\r'); i += 2; continue;
      case 't': out.push_back('\t'); i += 2; continue;
      default: break;
    }
    // \uXXXX, possibly the first half of a surrogate pair.
    char32_t cp = read_hex4(literal, i + 2);
    i += 6;
    // A lone low surrogate cannot begin a character.
    if (cp >= 0xDC00 && cp <= 0xDFFF) throw_invalid_string(literal);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 6 > end || literal[i] != '\\' || literal[i + 1] != 'u') throw_invalid_string(literal);
      const char32_t low = read_hex4(literal, i + 2);
      if (low < 0xDC00 || low > 0xDFFF) throw_invalid_string(literal);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    append_utf8(out, cp);
  }
}

std::int64_t read_integer(std::string_view text) {
  std::int64_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // Success requires that the whole token be consumed; anything left over falls through to the
  // invalid-digit error.
  if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return value;
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars reports only that the value is out of range, not in which direction, so the sign
    // chooses "small" or "large".
    const bool negative = !text.empty() && text.front() == '-';
    throw GFError::parse_error(
        fmt::format("invalid integer {}: number too {} to fit in a signed 64-bit integer", text,
                    negative ? "small" : "large"));
  }
  throw GFError::parse_error(fmt::format("invalid integer {}: invalid digit found in string", text));
}

double read_float(std::string_view text) {
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return value;
  if (r.ec != std::errc::result_out_of_range) {
    throw GFError::parse_error(fmt::format("invalid float {}: invalid float literal", text));
  }
  // Out of range: an overflow when the leading significant digit stands at a
  // positive power of ten, an underflow otherwise (the two ranges are hundreds of
  // powers apart, so this test cannot misjudge).
  const bool negative = text.front() == '-';
  std::size_t i = negative ? 1 : 0;
  // E.g. "00123": the first nonzero digit is found at index 2 with 5 integer digits, so lead
  // becomes 5 - 1 - 2 = 2, as the 1 stands for 100.
  long long lead = 0;  // power of ten of the first nonzero digit, before the exponent
  bool found = false;
  long long int_digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++int_digits) {
    if (!found && text[i] != '0') {
      found = true;
      lead = int_digits;  // fixed below, once the count of integer digits is known
    }
  }
  if (found) lead = int_digits - 1 - lead;
  if (i < text.size() && text[i] == '.') {
    // Fraction digits stand at powers -1, -2 and so on: "0.005" finds its 5 at place -3.
    long long place = -1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, --place) {
      if (!found && text[i] != '0') {
        found = true;
        lead = place;
      }
    }
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool exp_negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size(); ++i) {
      // Accumulation stops once the exponent passes a billion, so a long run of exponent digits
      // cannot overflow long long.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  // E.g. "1e400": lead 0 plus exponent 400 is positive, so the result is infinity. "1e-400" sums
  // to -400, so the result is zero.
  const bool overflow = found && lead + exponent > 0;
  const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace vormid::io::gf
